#include "files/rar/Rar4Reader.h"

#include "files/rar/MemberBlock.h"

#include <unarr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/types.h>
#include <thread>

namespace vitrel {
namespace rar {

namespace {

// A file header of the RAR 1.5 to 4 format, offsets from the start of the header.
constexpr std::size_t typeAt = 2;        // 1 byte: 0x74 for a file header
constexpr std::size_t flagsAt = 3;       // 2 bytes
constexpr std::size_t headerSizeAt = 5;  // 2 bytes: the whole header, name included
constexpr std::size_t unpackedSizeAt = 11; // 4 bytes: low half of the unpacked size
constexpr std::size_t hostOsAt = 15;     // 1 byte: 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, ...
constexpr std::size_t fileCrcAt = 16;    // 4 bytes: CRC-32 of the unpacked data
constexpr std::size_t nameSizeAt = 26;   // 2 bytes
constexpr std::size_t attributesAt = 28; // 4 bytes: DOS attributes or a Unix mode, by host
constexpr std::size_t fixedSize = 32;    // then, if large, the high halves of the packed
                                         // and unpacked sizes (4 bytes each); then the name

constexpr unsigned char fileHeaderType = 0x74;
constexpr unsigned splitBefore = 0x01;   // data continues from the previous volume
constexpr unsigned splitAfter = 0x02;    // data continues in the next volume
constexpr unsigned encrypted = 0x04;
constexpr unsigned directoryMask = 0xE0; // all three dictionary bits set mark a directory
constexpr unsigned largeSizes = 0x100;   // the 8 bytes of high size halves are present
constexpr unsigned unicodeName = 0x200;  // the name field holds an encoded Unicode name too

constexpr unsigned char hostUnix = 3;
constexpr std::uint32_t unixTypeMask = 0xF000;
constexpr std::uint32_t unixDirectory = 0x4000;
constexpr std::uint32_t unixLink = 0xA000;
constexpr std::uint32_t dosDirectory = 0x10;

// libunarr is asked for at most this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

// What the kit reads itself from a member's file header: libunarr does not tell whether a
// member is encrypted, a link or a directory; it turns a name stored without the Unicode flag
// into UTF-8 as if it were in the DOS code page, which mangles the UTF-8 names of archives made
// on Unix; and it adds the high half of a large unpacked size without shifting it.
struct FileHeader {
    unsigned flags = 0;
    std::uint64_t unpackedSize = 0;
    unsigned char hostOs = 0;
    std::uint32_t fileCrc = 0;
    std::uint32_t attributes = 0;
    std::string rawName;
};

unsigned readLe16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

std::uint32_t readLe32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the file header that starts at offset; false when it is not a whole file header.
bool readFileHeader(std::FILE* file, off64_t offset, FileHeader& header)
{
    unsigned char fixed[fixedSize + 8];
    if (offset < 0 || fseeko(file, offset, SEEK_SET) != 0)
        return false;
    if (std::fread(fixed, 1, fixedSize, file) != fixedSize || fixed[typeAt] != fileHeaderType)
        return false;
    header.flags = readLe16(fixed + flagsAt);
    header.unpackedSize = readLe32(fixed + unpackedSizeAt);
    header.hostOs = fixed[hostOsAt];
    header.fileCrc = readLe32(fixed + fileCrcAt);
    header.attributes = readLe32(fixed + attributesAt);
    std::size_t nameAt = fixedSize + ((header.flags & largeSizes) ? 8 : 0);
    std::size_t nameSize = readLe16(fixed + nameSizeAt);
    if (readLe16(fixed + headerSizeAt) < nameAt + nameSize)
        return false;
    if (nameAt > fixedSize) {
        if (std::fread(fixed + fixedSize, 1, 8, file) != 8)
            return false;
        header.unpackedSize |= static_cast<std::uint64_t>(readLe32(fixed + fixedSize + 4)) << 32;
    }
    header.rawName.assign(nameSize, '\0');
    return nameSize == 0 || std::fread(&header.rawName[0], 1, nameSize, file) == nameSize;
}

// Tells whether the header describes a plain file: not a directory, link or device.
bool isPlainFile(const FileHeader& header)
{
    if ((header.flags & directoryMask) == directoryMask)
        return false;
    if (header.hostOs == hostUnix) {
        std::uint32_t type = header.attributes & unixTypeMask;
        return type != unixDirectory && type != unixLink;
    }
    if (header.hostOs <= 2)
        return (header.attributes & dosDirectory) == 0;
    return true;
}

// Returns the member's name: the stored bytes when they are UTF-8 without the Unicode flag
// (with "\" turned into "/", as libunarr does), otherwise libunarr's name.
std::string memberName(const FileHeader& header, const char* unarrName)
{
    if (!(header.flags & unicodeName) && header.rawName.find('\0') == std::string::npos &&
        isNonAsciiUtf8(header.rawName)) {
        std::string name = header.rawName;
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    }
    return unarrName;
}

// The real stderr while diagnostics are routed, and the thread whose writes are routed.
std::atomic<std::FILE*> realStderr{nullptr};
std::atomic<std::thread::id> routedThread{};

ssize_t writeDiagnostics(void*, const char* bytes, std::size_t count)
{
    if (std::this_thread::get_id() == routedThread.load()) {
        appendDebugLog(bytes, count);
        return static_cast<ssize_t>(count);
    }
    std::FILE* real = realStderr.load();
    if (!real)
        return static_cast<ssize_t>(count);
    return static_cast<ssize_t>(std::fwrite(bytes, 1, count, real));
}

// The unbuffered stream that feeds the debug log; made once, kept until the process ends.
std::FILE* diagnosticsStream()
{
    static std::FILE* stream = [] {
        cookie_io_functions_t io = {nullptr, writeDiagnostics, nullptr, nullptr};
        std::FILE* made = fopencookie(nullptr, "w", io);
        if (made)
            std::setvbuf(made, nullptr, _IONBF, 0);
        return made;
    }();
    return stream;
}

// While it lives, the C library's stderr variable points at the debug log's stream: libunarr
// writes its diagnostics with fprintf(stderr, ...), and a program using the framework must
// never see them. Writes from other threads in that time still reach the real standard error.
class RoutedDiagnostics {
public:
    RoutedDiagnostics() : saved(stderr)
    {
        std::FILE* stream = diagnosticsStream();
        if (!stream || stream == saved)
            return;
        realStderr = saved;
        routedThread = std::this_thread::get_id();
        stderr = stream;
        active = true;
    }

    ~RoutedDiagnostics()
    {
        if (!active)
            return;
        stderr = saved;
        routedThread = std::thread::id();
    }

    RoutedDiagnostics(const RoutedDiagnostics&) = delete;
    RoutedDiagnostics& operator=(const RoutedDiagnostics&) = delete;

private:
    std::FILE* saved;
    bool active = false;
};

// One RAR 1.5 to 4 archive open in libunarr, walked member by member, with a second handle on
// the file for the kit's own look at each file header.
class Rar4Archive {
public:
    explicit Rar4Archive(const char* path) : path(path)
    {
        stream = ar_open_file(path);
        if (stream)
            archive = ar_open_rar_archive(stream);
        headers = std::fopen(path, "rb");
    }

    ~Rar4Archive()
    {
        if (archive)
            ar_close_archive(archive);
        if (stream)
            ar_close(stream);
        if (headers)
            std::fclose(headers);
    }

    Rar4Archive(const Rar4Archive&) = delete;
    Rar4Archive& operator=(const Rar4Archive&) = delete;

    bool isOpen() const { return archive && headers; }

    // Moves to the next member that is a plain file; false at the end or at damage.
    bool nextFile()
    {
        while (ar_parse_entry(archive)) {
            // Each entry must lie past the previous one, so a damaged chain cannot loop.
            off64_t offset = ar_entry_get_offset(archive);
            if (offset <= lastOffset)
                return false;
            lastOffset = offset;
            const char* unarrName = ar_entry_get_name(archive);
            if (!unarrName || !readFileHeader(headers, offset, fileHeader) ||
                !isPlainFile(fileHeader))
                continue;
            name = memberName(fileHeader, unarrName);
            return true;
        }
        return false;
    }

    const std::string& currentName() const { return name; }

    // The unpacked size as the header gives it.
    std::uint64_t currentSize() const { return fileHeader.unpackedSize; }

    // Unpacks the current member into a new block; null when it cannot be had whole.
    void* extractCurrent(std::uint32_t& size)
    {
        const char* refusal = nullptr;
        std::uint64_t total = currentSize();
        if (fileHeader.flags & encrypted)
            refusal = "encrypted";
        else if (fileHeader.flags & (splitBefore | splitAfter))
            refusal = "split across volumes";
        else if (total > maxMemberSize)
            refusal = "too large";
        else if (total != ar_entry_get_size(archive))
            refusal = "libunarr reads another size";
        else if (total == 0 && fileHeader.fileCrc != 0)
            refusal = "CRC-32 mismatch";
        if (refusal) {
            logRefusal(refusal);
            return nullptr;
        }
        MemberBlock block(static_cast<std::size_t>(total));
        std::vector<unsigned char> chunk(std::min<std::uint64_t>(chunkSize, total));
        while (block.size() < total) {
            std::size_t count = std::min<std::uint64_t>(chunk.size(), total - block.size());
            // libunarr checks the CRC-32 when the last byte has been unpacked.
            if (!ar_entry_uncompress(archive, chunk.data(), count) ||
                !block.append(chunk.data(), count)) {
                logRefusal("cannot be unpacked");
                return nullptr;
            }
        }
        void* bytes = block.release();
        if (bytes)
            size = static_cast<std::uint32_t>(total);
        return bytes;
    }

private:
    // Adds a line saying why the current member is not extracted to the debug log.
    void logRefusal(const char* reason) const
    {
        appendDebugLine("rar: " + path + ": " + name + ": " + reason);
    }

    std::string path;
    ar_stream* stream = nullptr;
    ar_archive* archive = nullptr;
    std::FILE* headers = nullptr;
    off64_t lastOffset = -1;
    FileHeader fileHeader;
    std::string name;
};

} // namespace

bool listRar4Members(const char* archivePath, std::vector<MemberInfo>& members)
{
    RoutedDiagnostics diagnostics;
    Rar4Archive archive(archivePath);
    if (!archive.isOpen())
        return false;
    while (archive.nextFile()) {
        std::uint64_t size = archive.currentSize();
        if (size <= maxMemberSize)
            members.push_back({archive.currentName(), static_cast<std::uint32_t>(size)});
    }
    return true;
}

void* extractRar4Member(const char* archivePath, const std::string& memberName,
                        std::uint32_t& size)
{
    size = 0;
    RoutedDiagnostics diagnostics;
    Rar4Archive archive(archivePath);
    if (!archive.isOpen())
        return nullptr;
    while (archive.nextFile()) {
        if (memberNamesMatch(archive.currentName(), memberName))
            return archive.extractCurrent(size);
    }
    return nullptr;
}

} // namespace rar
} // namespace vitrel
