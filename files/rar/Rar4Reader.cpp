#include "files/rar/Rar4Reader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/rar/ArchiveBytes.h"
#include "files/rar/DebugLog.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/MemberNames.h"
#include "files/rar/Rar15Unpacker.h"
#include "platform/LibraryGuard.h"

#include <unarr.h>

#include <algorithm>
#include <memory>

namespace vitrel {
namespace rar {

namespace {

// The main header follows the 7-byte signature; offsets from the start of a header.
constexpr long long mainHeaderAt = 7;
constexpr std::size_t mainFlagsAt = 3;    // 2 bytes
constexpr unsigned mainSolid = 0x0008;    // members continue the data of earlier ones

// A file header, offsets from the start of the header.
constexpr std::size_t typeAt = 2;          // 1 byte: 0x74 for a file header
constexpr std::size_t flagsAt = 3;         // 2 bytes
constexpr std::size_t headerSizeAt = 5;    // 2 bytes: the whole header, name included
constexpr std::size_t packedSizeAt = 7;    // 4 bytes: low half of the packed size
constexpr std::size_t unpackedSizeAt = 11; // 4 bytes: low half of the unpacked size
constexpr std::size_t hostOsAt = 15;       // 1 byte: 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, ...
constexpr std::size_t fileCrcAt = 16;      // 4 bytes: CRC-32 of the unpacked data
constexpr std::size_t versionAt = 24;      // 1 byte: format version needed, 10 × major + minor
constexpr std::size_t methodAt = 25;       // 1 byte: 0x30 stored, 0x31 to 0x35 packed
constexpr std::size_t nameSizeAt = 26;     // 2 bytes
constexpr std::size_t attributesAt = 28;   // 4 bytes: DOS attributes or a Unix mode, by host
constexpr std::size_t fixedSize = 32;      // then, if large, the high halves of the packed
                                           // and unpacked sizes (4 bytes each); then the name

constexpr unsigned char fileHeaderType = 0x74;
constexpr unsigned splitBefore = 0x01;     // data continues from the previous volume
constexpr unsigned splitAfter = 0x02;      // data continues in the next volume
constexpr unsigned encrypted = 0x04;
constexpr unsigned solidMember = 0x10;     // continues the data of the member before it
constexpr unsigned directoryMask = 0xE0;   // all three dictionary bits set mark a directory
constexpr unsigned largeSizes = 0x100;     // the 8 bytes of high size halves are present
constexpr unsigned unicodeName = 0x200;    // the name field holds an encoded Unicode name too

constexpr unsigned char hostUnix = 3;
constexpr std::uint32_t unixTypeMask = 0xF000;
constexpr std::uint32_t unixDirectory = 0x4000;
constexpr std::uint32_t unixLink = 0xA000;
constexpr std::uint32_t dosDirectory = 0x10;

constexpr unsigned char methodStored = 0x30;
constexpr unsigned char firstVersionOf20 = 20; // versions below are the RAR 1.5 method
// The format versions whose methods libunarr unpacks: 2.0, 2.6 (2.0 with large files),
// 2.9 and 3.6 (2.9 with large files).
constexpr unsigned char unarrVersions[] = {20, 26, 29, 36};

// libunarr is asked for at most this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

// What libunarr may allocate while it unpacks a member: its fixed tables and a window of up
// to 4 MiB, and room in proportion to the bytes it is to produce. A stream that asks for more
// (a filter's data block of gigabytes for a member of a few bytes) fails instead.
constexpr std::size_t unarrFixedBudget = 32u << 20;
constexpr std::size_t unarrBudgetPerByte = 2;

// What the kit reads itself from a member's file header: libunarr does not tell whether a
// member is encrypted, a link or a directory, nor where its data lies or how it was packed; it
// turns a name stored without the Unicode flag into UTF-8 as if it were in the DOS code page,
// which mangles the UTF-8 names of archives made on Unix; and it adds the high half of a large
// unpacked size without shifting it.
struct FileHeader {
    unsigned flags = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t unpackedSize = 0;
    unsigned char hostOs = 0;
    std::uint32_t fileCrc = 0;
    unsigned char version = 0;
    unsigned char method = 0;
    std::uint32_t attributes = 0;
    long long dataAt = 0;
    std::string rawName;
};

// Where the packed data of a member packed with the RAR 1.5 method lies.
struct PackedMember {
    long long dataAt;
    std::uint64_t packedSize;
    std::uint64_t unpackedSize;
    bool solid;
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
bool readFileHeader(const ArchiveBytes& bytes, long long offset, FileHeader& header)
{
    unsigned char fixed[fixedSize + 8];
    if (offset < 0 || !bytes.read(offset, fixed, fixedSize) || fixed[typeAt] != fileHeaderType)
        return false;
    header.flags = readLe16(fixed + flagsAt);
    header.packedSize = readLe32(fixed + packedSizeAt);
    header.unpackedSize = readLe32(fixed + unpackedSizeAt);
    header.hostOs = fixed[hostOsAt];
    header.fileCrc = readLe32(fixed + fileCrcAt);
    header.version = fixed[versionAt];
    header.method = fixed[methodAt];
    header.attributes = readLe32(fixed + attributesAt);
    std::size_t nameAt = fixedSize + ((header.flags & largeSizes) ? 8 : 0);
    std::size_t nameSize = readLe16(fixed + nameSizeAt);
    std::size_t headerSize = readLe16(fixed + headerSizeAt);
    if (headerSize < nameAt + nameSize)
        return false;
    if (nameAt > fixedSize) {
        if (!bytes.read(offset + fixedSize, fixed + fixedSize, 8))
            return false;
        header.packedSize |= static_cast<std::uint64_t>(readLe32(fixed + fixedSize)) << 32;
        header.unpackedSize |= static_cast<std::uint64_t>(readLe32(fixed + fixedSize + 4)) << 32;
    }
    header.dataAt = offset + static_cast<long long>(headerSize);
    header.rawName.assign(nameSize, '\0');
    return nameSize == 0 || bytes.read(offset + static_cast<long long>(nameAt), &header.rawName[0], nameSize);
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

bool isRar15Method(const FileHeader& header)
{
    return header.method != methodStored && header.version < firstVersionOf20;
}

bool isUnarrMethod(const FileHeader& header)
{
    return std::find(std::begin(unarrVersions), std::end(unarrVersions), header.version) !=
           std::end(unarrVersions);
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

// Sends libunarr's diagnostics to the kit's debug log; installed once.
bool confineUnarr()
{
    static const bool confined = platform::guardLibrary("libunarr.so", appendDebugLog);
    return confined;
}

// One RAR 1.5 to 4 archive open in libunarr, walked member by member, with the kit's own look
// at each file header.
class Rar4Archive {
public:
    explicit Rar4Archive(const ArchiveBytes& bytes) : bytes(bytes)
    {
        if (!confineUnarr())
            return;
        stream = bytes.block() ? ar_open_memory(bytes.block(), static_cast<std::size_t>(bytes.size()))
                               : ar_open_file(bytes.path().c_str());
        if (stream)
            archive = ar_open_rar_archive(stream);
        unsigned char main[mainFlagsAt + 2];
        if (bytes.read(mainHeaderAt, main, sizeof main))
            mainFlags = readLe16(main + mainFlagsAt);
    }

    ~Rar4Archive()
    {
        if (archive)
            ar_close_archive(archive);
        if (stream)
            ar_close(stream);
    }

    Rar4Archive(const Rar4Archive&) = delete;
    Rar4Archive& operator=(const Rar4Archive&) = delete;

    bool isOpen() const { return archive != nullptr; }

    // Moves to the next member that is a plain file; false at the end or at damage.
    bool nextFile()
    {
        while (ar_parse_entry(archive)) {
            // Each entry must lie past the previous one, so a damaged chain cannot loop.
            long long offset = ar_entry_get_offset(archive);
            if (offset <= lastOffset)
                return false;
            lastOffset = offset;
            if (haveHeader && isPlainFile(fileHeader)) {
                passedBytes += fileHeader.unpackedSize;
                if (isRar15Method(fileHeader))
                    packed15.push_back({fileHeader.dataAt, fileHeader.packedSize,
                                        fileHeader.unpackedSize, isSolid(fileHeader)});
            }
            const char* unarrName = ar_entry_get_name(archive);
            haveHeader = unarrName && readFileHeader(bytes, offset, fileHeader);
            if (!haveHeader || !isPlainFile(fileHeader))
                continue;
            name = memberName(fileHeader, unarrName);
            return true;
        }
        return false;
    }

    const std::string& currentName() const { return name; }

    // The unpacked size as the header gives it.
    std::uint64_t currentSize() const { return fileHeader.unpackedSize; }

    // Unpacks the current member into a new block; null, with a reason, when it cannot be
    // had whole and intact.
    void* extractCurrent(std::uint32_t& size)
    {
        std::uint64_t total = currentSize();
        long long limit = getLimits().maxFileBytes;
        if (fileHeader.flags & encrypted)
            return refuse("encrypted member");
        if (fileHeader.flags & (splitBefore | splitAfter))
            return refuse("split across volumes");
        if (total > maxMemberSize || total > static_cast<std::uint64_t>(limit)) {
            setError("%s: member of %llu bytes exceeds the limit of %lld bytes", name.c_str(),
                     static_cast<unsigned long long>(total), limit);
            return nullptr;
        }
        if (fileHeader.method != methodStored && !isRar15Method(fileHeader) &&
            !isUnarrMethod(fileHeader)) {
            setError("%s: packed with an unsupported method (RAR format version %u.%u)",
                     name.c_str(), fileHeader.version / 10u, fileHeader.version % 10u);
            return nullptr;
        }
        MemberBlock block(static_cast<std::size_t>(total));
        bool whole = fileHeader.method == methodStored ? copyStored(block)
                     : isRar15Method(fileHeader)       ? unpackRar15(block)
                                                       : unpackWithUnarr(block);
        if (!whole || block.size() != total)
            return refuse("damaged packed data");
        if (block.crc32() != fileHeader.fileCrc)
            return refuse("CRC-32 mismatch");
        void* bytesOut = block.release();
        if (!bytesOut)
            return refuse("out of memory");
        size = static_cast<std::uint32_t>(total);
        return bytesOut;
    }

private:
    bool isSolid(const FileHeader& header) const
    {
        return (header.flags & solidMember) || ((mainFlags & mainSolid) && !packed15.empty());
    }

    // Copies a stored member's bytes.
    bool copyStored(MemberBlock& block)
    {
        std::uint64_t total = currentSize();
        if (fileHeader.packedSize < total)
            return false;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total)));
        long long at = fileHeader.dataAt;
        while (block.size() < total) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - block.size()));
            if (!bytes.read(at, chunk.data(), count) || !block.append(chunk.data(), count))
                return false;
            at += static_cast<long long>(count);
        }
        return true;
    }

    // Gives the packed data of a member, or null when it does not lie within the archive.
    const unsigned char* packedData(long long at, std::uint64_t count, std::vector<unsigned char>& copy)
    {
        if (at < 0 || at > bytes.size() || count > static_cast<std::uint64_t>(bytes.size() - at))
            return nullptr;
        if (bytes.block())
            return bytes.block() + at;
        copy.resize(static_cast<std::size_t>(count));
        return bytes.read(at, copy.data(), copy.size()) ? copy.data() : nullptr;
    }

    // Unpacks a member packed with the RAR 1.5 method; in a solid archive the members before
    // it, back to the last one that starts afresh, are unpacked first into nothing.
    bool unpackRar15(MemberBlock& block)
    {
        Rar15Unpacker unpacker;
        std::vector<unsigned char> copy;
        bool solid = isSolid(fileHeader);
        if (solid) {
            std::size_t start = packed15.size();
            while (start > 0 && packed15[start - 1].solid)
                --start;
            if (start > 0)
                --start;
            for (std::size_t i = start; i < packed15.size(); ++i) {
                const PackedMember& earlier = packed15[i];
                const unsigned char* data = packedData(earlier.dataAt, earlier.packedSize, copy);
                if (!data || earlier.unpackedSize > maxMemberSize ||
                    !unpacker.unpack(data, static_cast<std::size_t>(earlier.packedSize),
                                     static_cast<std::size_t>(earlier.unpackedSize),
                                     i > start && earlier.solid, nullptr))
                    return false;
            }
            solid = start < packed15.size();
        }
        const unsigned char* data = packedData(fileHeader.dataAt, fileHeader.packedSize, copy);
        return data && unpacker.unpack(data, static_cast<std::size_t>(fileHeader.packedSize),
                                       static_cast<std::size_t>(currentSize()), solid, &block);
    }

    // Has libunarr unpack the member, within a budget of memory set by its size.
    bool unpackWithUnarr(MemberBlock& block)
    {
        std::uint64_t total = currentSize();
        if (total != ar_entry_get_size(archive))
            return false;
        // In a solid archive libunarr unpacks every member before this one too.
        std::uint64_t produced = total + (isSolid(fileHeader) ? passedBytes : 0);
        platform::AllocationBudget budget(
            unarrFixedBudget + static_cast<std::size_t>(std::min<std::uint64_t>(produced, maxMemberSize)) * unarrBudgetPerByte);
        std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total)));
        while (block.size() < total) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - block.size()));
            // libunarr checks the CRC-32 when the last byte has been unpacked.
            if (!ar_entry_uncompress(archive, chunk.data(), count) ||
                !block.append(chunk.data(), count))
                return false;
        }
        return true;
    }

    // Sets the reason for the current member, notes it in the debug log and returns null.
    void* refuse(const char* reason) const
    {
        setError("%s: %s", name.c_str(), reason);
        appendDebugLine("rar: " + bytes.path() + ": " + name + ": " + reason);
        return nullptr;
    }

    const ArchiveBytes& bytes;
    ar_stream* stream = nullptr;
    ar_archive* archive = nullptr;
    unsigned mainFlags = 0;
    long long lastOffset = -1;
    bool haveHeader = false;
    FileHeader fileHeader;
    std::string name;
    std::vector<PackedMember> packed15; // the members packed with the 1.5 method passed so far
    std::uint64_t passedBytes = 0;      // the unpacked sizes of the members passed so far
    // What libunarr may allocate while it walks the headers.
    platform::AllocationBudget walkBudget{unarrFixedBudget};
};

} // namespace

bool listRar4Members(const ArchiveBytes& bytes, std::vector<RarEntry>& members)
{
    Rar4Archive archive(bytes);
    if (!archive.isOpen()) {
        setError("damaged archive");
        return false;
    }
    while (archive.nextFile()) {
        std::uint64_t size = archive.currentSize();
        if (size <= maxMemberSize)
            members.push_back({archive.currentName(), static_cast<std::uint32_t>(size)});
    }
    return true;
}

void* extractRar4Member(const ArchiveBytes& bytes, const std::string& memberName,
                        std::uint32_t& size)
{
    size = 0;
    Rar4Archive archive(bytes);
    if (!archive.isOpen()) {
        setError("damaged archive");
        return nullptr;
    }
    while (archive.nextFile()) {
        if (memberNamesMatch(archive.currentName(), memberName))
            return archive.extractCurrent(size);
    }
    setError("%s: not in the archive", memberName.c_str());
    return nullptr;
}

} // namespace rar
} // namespace vitrel
