#include "files/ZipSource.h"
#include "core/Messages.h"

#include "files/Data.h"
#include "files/FileLookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define ZLIB_CONST
#include <zlib.h>

namespace vitrel {

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;

// End of central directory record: 22 bytes, then its comment.
constexpr int endRecordSize = 22;
constexpr int endCentralSizeAt = 12;    // size of the central directory
constexpr int endCentralOffsetAt = 16;  // offset of the start of the central directory

// The backward search for the end record: 1,024-byte windows stepping back by 1,002 bytes,
// so that neighbouring windows overlap by a record's size, down to the largest comment
// (65,535 bytes) before the last possible record.
constexpr off_t searchReach = endRecordSize + 65535;
constexpr off_t windowStep = 1024 - endRecordSize;

constexpr unsigned maxNameLength = 1023;

// Local file header: 30 bytes, then the name, the extra field and the member data.
constexpr int localHeaderSize = 30;
constexpr int localNameLengthAt = 26;
constexpr int localExtraLengthAt = 28;

constexpr std::uint16_t flagEncrypted = 0x0001;
constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflated = 8;

// The largest member a Data can hold with the zero byte after it: its length is a signed
// 32-bit count. This also refuses 0xFFFFFFFF, the marker of sizes kept in a ZIP64 field.
constexpr std::uint32_t largestMemberSize = 0x7FFFFFFE;

// Deflate cannot expand its input more than 1,032 times (a 258-byte match costs at least two
// bits), so a member claiming more cannot be intact.
constexpr std::uint64_t deflateMaxRatio = 1032;

// Compressed member data is read in blocks of this size; the central directory in blocks of
// at least this size, and normally in one read of its whole declared size.
constexpr size_t readBlockSize = 64 * 1024;
constexpr size_t largestDirectoryRead = 16 * 1024 * 1024;

std::uint16_t read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

char foldLetter(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Member names match with slash and backslash alike.
char foldSeparator(char c)
{
    return c == '\\' ? '/' : c;
}

// Hashes a name as it is compared: with its backslashes taken as slashes (FNV-1a).
std::uint32_t hashName(const std::string& name)
{
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(foldSeparator(c));
        hash *= 16777619u;
    }
    return hash;
}

// Tells whether two names with their letters lowered match, taking backslashes as slashes.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (foldSeparator(a[i]) != foldSeparator(b[i]))
            return false;
    }
    return true;
}

// An archive file opened for reading, closed when the object goes.
class ArchiveFile {
public:
    // Opens the name for reading. Only a regular file counts as open: a directory, a pipe or
    // a device is no archive. Opening does not block, so a pipe without a writer cannot hang.
    explicit ArchiveFile(const std::string& name)
    {
        descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return;
        struct stat status;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            descriptor = -1;
            return;
        }
        fileLength = status.st_size;
    }
    ~ArchiveFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int get() const { return descriptor; }
    off_t length() const { return fileLength; }

private:
    int descriptor = -1;
    off_t fileLength = 0;
};

// Reads count bytes at offset into buffer, continuing short reads; returns the count read,
// fewer only at the end of the file or on a read error.
size_t readAt(int file, void* buffer, size_t count, off_t offset)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(file, static_cast<unsigned char*>(buffer) + done, count - done,
                            offset + static_cast<off_t>(done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads forward through the archive from one offset, serving the bytes from large blocks so
// that a central directory normally arrives in a single read.
class ForwardReader {
public:
    ForwardReader(int file, off_t fileLength, off_t start, size_t firstBlockSize)
        : file(file), fileLength(fileLength), position(start), nextBlockSize(firstBlockSize)
    {
    }

    // Serves from a block already read: the bytes of the file from blockStart on.
    void adopt(std::unique_ptr<unsigned char[]> bytes, off_t start, size_t length)
    {
        block = std::move(bytes);
        blockCapacity = length;
        blockStart = start;
        blockLength = length;
    }

    // Points bytes at the next count bytes of the file and moves past them; returns how many
    // of them the file holds, fewer only at its end.
    size_t read(size_t count, const unsigned char*& bytes)
    {
        if (position >= fileLength) {
            position += static_cast<off_t>(count);
            return 0;
        }
        off_t blockEnd = blockStart + static_cast<off_t>(blockLength);
        // A block that reaches the end of the file already holds all there is from it.
        if (position < blockStart || (position + static_cast<off_t>(count) > blockEnd && blockEnd < fileLength)) {
            if (!refill(count))
                return 0;
            blockEnd = blockStart + static_cast<off_t>(blockLength);
        }
        bytes = block.get() + (position - blockStart);
        size_t got = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(count), blockEnd - position));
        position += static_cast<off_t>(count);
        return got;
    }

    void skip(size_t count) { position += static_cast<off_t>(count); }

private:
    // Reads a new block from the position on, of at least count bytes where the file has them.
    bool refill(size_t count)
    {
        size_t size = std::max(count, nextBlockSize);
        size = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), fileLength - position));
        nextBlockSize = readBlockSize;
        if (size > blockCapacity) {
            block.reset(new (std::nothrow) unsigned char[size]);
            blockCapacity = block ? size : 0;
            if (!block) {
                blockLength = 0;
                return false;
            }
        }
        blockStart = position;
        blockLength = readAt(file, block.get(), size, position);
        return true;
    }

    int file;
    off_t fileLength;
    off_t position;
    size_t nextBlockSize;
    std::unique_ptr<unsigned char[]> block;
    size_t blockCapacity = 0;
    off_t blockStart = 0;
    size_t blockLength = 0;
};

// The compressed data of one member, handed out in pieces: first the bytes that arrived with
// its local header, then blocks read from the archive.
class MemberInput {
public:
    MemberInput(int file, off_t dataStart, std::uint32_t compressedSize,
                std::unique_ptr<unsigned char[]> buffer, size_t bufferSize, size_t bufferedAt,
                size_t buffered)
        : file(file), nextOffset(dataStart + static_cast<off_t>(buffered)),
          remaining(compressedSize - buffered), buffer(std::move(buffer)), bufferSize(bufferSize),
          bufferedAt(bufferedAt), buffered(buffered)
    {
    }

    // Points bytes at the next piece and returns its size; last is set when no compressed
    // bytes follow it, because the member's size is reached or the file has ended.
    size_t next(const unsigned char*& bytes, bool& last)
    {
        if (buffered > 0) {
            bytes = buffer.get() + bufferedAt;
            size_t count = buffered;
            buffered = 0;
            last = remaining == 0;
            return count;
        }
        size_t wanted = std::min<size_t>(bufferSize, remaining);
        size_t got = readAt(file, buffer.get(), wanted, nextOffset);
        nextOffset += static_cast<off_t>(got);
        remaining -= wanted;
        bytes = buffer.get();
        last = remaining == 0 || got < wanted;
        return got;
    }

private:
    int file;
    off_t nextOffset;
    size_t remaining;
    std::unique_ptr<unsigned char[]> buffer;
    size_t bufferSize;
    size_t bufferedAt;
    size_t buffered;
};

// What one zlib call came to, in the terms the extraction needs. zlib's return codes are
// read here and nowhere else.
enum class Inflation { Going, Ended, Failed };

Inflation fromZlib(int code)
{
    switch (code) {
    case Z_OK:         // progress; more input or output is wanted
    case Z_BUF_ERROR:  // no progress possible in this call, which is no damage in itself
        return Inflation::Going;
    case Z_STREAM_END:
        return Inflation::Ended;
    default:           // damaged data, no memory, a broken stream or a library mismatch
        return Inflation::Failed;
    }
}

// Inflates a member's raw deflate data into output; true when the stream ended having
// produced exactly size bytes. Nothing is written beyond output + size.
bool inflateMember(MemberInput& input, unsigned char* output, std::uint32_t size)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (fromZlib(inflateInit2(&stream, -MAX_WBITS)) != Inflation::Going)
        return false;
    stream.next_out = output;
    stream.avail_out = size;

    // Every compressed byte is offered, the last of them with Z_FINISH. Once the stream has
    // ended or failed no later input can change the outcome, so reading stops there.
    Inflation state = Inflation::Going;
    bool last = false;
    while (state == Inflation::Going && !last) {
        const unsigned char* bytes = nullptr;
        size_t count = input.next(bytes, last);
        stream.next_in = bytes;
        stream.avail_in = static_cast<uInt>(count);
        state = fromZlib(inflate(&stream, last ? Z_FINISH : Z_NO_FLUSH));
    }
    std::uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    return state == Inflation::Ended && produced == size;
}

bool crcMatches(const unsigned char* bytes, std::uint32_t size, std::uint32_t expected)
{
    return crc32(0L, bytes, static_cast<uInt>(size)) == expected;
}

// Frees a block taken from the C heap.
struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};

} // namespace

ZipSource::ZipSource(const std::string& fileName) : fileName(fileName)
{
    ArchiveFile file(fileName);
    if (!file.isOpen())
        return;
    broken = false;
    readDirectory(file.get());
    printMessage(MessageStream::output, "Added zip source: %s\n", fileName.c_str());
}

ZipSource::~ZipSource() = default;

void ZipSource::readDirectory(int file)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return;
    const off_t length = status.st_size;

    // Together the windows of the backward search cover one stretch of the file: from one
    // byte past the start of the last window it steps to, up to the last offset where a whole
    // record fits. (A window's first byte is left to the next window, which overlaps it, so
    // the file's first byte is never looked at.) The stretch is read in one go and searched
    // from its top down, which finds the record the window by window search finds first.
    const off_t bound = length >= searchReach ? length - searchReach : 0;
    off_t windowStart = length;
    while (windowStart > bound)
        windowStart = windowStart > windowStep ? windowStart - windowStep : 0;
    const off_t lowest = windowStart + 1;
    const off_t highest = length - endRecordSize;
    if (highest < lowest)
        return;

    const size_t tailLength = static_cast<size_t>(length - lowest);
    std::unique_ptr<unsigned char[]> tail(new (std::nothrow) unsigned char[tailLength]);
    if (!tail)
        return;
    const size_t tailRead = readAt(file, tail.get(), tailLength, lowest);
    if (tailRead < static_cast<size_t>(endRecordSize))
        return;
    off_t record = -1;
    for (off_t at = lowest + static_cast<off_t>(tailRead) - endRecordSize; at >= lowest; at--) {
        if (read32(tail.get() + (at - lowest)) == endSignature) {
            record = at;
            break;
        }
    }
    if (record < 0)
        return;  // no end record: an empty directory, yet not a damaged one

    const unsigned char* end = tail.get() + (record - lowest);
    const off_t directoryStart = read32(end + endCentralOffsetAt);
    // The declared directory size is only a hint for how much to read at once: enough to
    // reach the end record's first 46 bytes, which end the walk.
    const size_t declaredSize = read32(end + endCentralSizeAt);
    const size_t firstRead = std::min(std::max(declaredSize + ZipCentralHeader::size, readBlockSize),
                                      largestDirectoryRead);

    ForwardReader reader(file, length, directoryStart, firstRead);
    if (directoryStart >= lowest)
        reader.adopt(std::move(tail), lowest, tailRead);
    else
        tail.reset();

    for (;;) {
        const unsigned char* bytes = nullptr;
        if (reader.read(ZipCentralHeader::size, bytes) < static_cast<size_t>(ZipCentralHeader::size))
            break;  // the normal end of an archive whose end record is shorter than a header
        ZipEntry entry;
        std::memcpy(entry.header.bytes, bytes, ZipCentralHeader::size);
        const ZipCentralHeader& header = entry.header;
        if (header.signature() == endSignature)
            break;
        if (header.signature() != centralSignature || header.nameLength() > maxNameLength) {
            broken = true;
            break;
        }
        size_t got = reader.read(header.nameLength(), bytes);
        entry.name.assign(reinterpret_cast<const char*>(bytes), got);
        for (char& c : entry.name)
            c = foldLetter(c);
        reader.skip(static_cast<size_t>(header.extraLength()) + header.commentLength());
        entries.push_back(std::move(entry));
    }
    buildIndex();
}

void ZipSource::buildIndex()
{
    nameIndex.clear();
    if (entries.empty())
        return;
    size_t slots = 1;
    while (slots < entries.size() * 2)
        slots *= 2;
    nameIndex.assign(slots, -1);
    const size_t mask = slots - 1;
    // A name that matches an earlier entry's is left out: the earlier entry answers its keys,
    // and an archive repeating one name cannot build one long probe sequence.
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string& name = entries[i].name;
        size_t slot = hashName(name) & mask;
        while (nameIndex[slot] >= 0 && !sameName(entries[static_cast<size_t>(nameIndex[slot])].name, name))
            slot = (slot + 1) & mask;
        if (nameIndex[slot] < 0)
            nameIndex[slot] = static_cast<int>(i);
    }
}

int ZipSource::findEntry(const std::string& key) const
{
    if (nameIndex.empty())
        return -1;
    const size_t mask = nameIndex.size() - 1;
    for (size_t slot = hashName(key) & mask; nameIndex[slot] >= 0; slot = (slot + 1) & mask) {
        int index = nameIndex[slot];
        if (sameName(entries[static_cast<size_t>(index)].name, key))
            return index;
    }
    return -1;
}

Data* ZipSource::getFile(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        c = foldSeparator(foldLetter(c));
    int index = findEntry(key);
    if (index < 0)
        return nullptr;
    return extractEntry(entries[static_cast<size_t>(index)].header);
}

Data* ZipSource::extractEntry(const ZipCentralHeader& header)
{
    // What the central header alone shows to be unreadable is refused before the archive
    // is opened.
    const std::uint16_t method = header.method();
    const std::uint32_t compressedSize = header.compressedSize();
    const std::uint32_t size = header.uncompressedSize();
    if (header.flags() & flagEncrypted)
        return nullptr;
    if (method != methodStored && method != methodDeflated)
        return nullptr;
    if (compressedSize > largestMemberSize || size > largestMemberSize)
        return nullptr;
    // A stored member's data is its contents: more would not fit the block, and fewer could
    // only be padded out, which lets a few bytes announce gigabytes. No archiver writes either.
    if (method == methodStored && compressedSize != size)
        return nullptr;

    ArchiveFile file(fileName);
    if (!file.isOpen())
        return nullptr;

    // One read normally brings the local header and, for a small member, all of its data:
    // the local name and extra field are usually as long as the central ones, give or take.
    const off_t headerStart = header.localHeaderOffset();
    const size_t firstRead = std::min<size_t>(
        localHeaderSize + header.nameLength() + header.extraLength() + 64 + compressedSize, readBlockSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[firstRead]);
    if (!buffer)
        return nullptr;
    const size_t got = readAt(file.get(), buffer.get(), firstRead, headerStart);
    if (got < static_cast<size_t>(localHeaderSize) || read32(buffer.get()) != localSignature)
        return nullptr;
    const off_t dataStart = headerStart + localHeaderSize + read16(buffer.get() + localNameLengthAt) +
                            read16(buffer.get() + localExtraLengthAt);
    const off_t available = std::max<off_t>(0, std::min<off_t>(compressedSize, file.length() - dataStart));

    // A stored member must be all there; a deflated one cannot fill more than deflate's limit
    // from the bytes there are. Either is known before the block is allocated.
    if (method == methodStored && available < static_cast<off_t>(compressedSize))
        return nullptr;
    if (method == methodDeflated && size > deflateMaxRatio * static_cast<std::uint64_t>(available))
        return nullptr;

    std::unique_ptr<unsigned char, FreeBlock> block(static_cast<unsigned char*>(std::malloc(size + size_t(1))));
    if (!block)
        return nullptr;

    const off_t bufferEnd = headerStart + static_cast<off_t>(got);
    const size_t buffered = dataStart < bufferEnd
        ? static_cast<size_t>(std::min<off_t>(compressedSize, bufferEnd - dataStart)) : 0;
    const size_t bufferedAt = static_cast<size_t>(dataStart - headerStart);

    if (method == methodStored) {
        if (buffered > 0)
            std::memcpy(block.get(), buffer.get() + bufferedAt, buffered);
        size_t rest = compressedSize - buffered;
        if (readAt(file.get(), block.get() + buffered, rest, dataStart + static_cast<off_t>(buffered)) < rest)
            return nullptr;
    } else if (compressedSize > 0) {
        MemberInput input(file.get(), dataStart, compressedSize, std::move(buffer), firstRead,
                          bufferedAt, buffered);
        if (!inflateMember(input, block.get(), size))
            return nullptr;
    }
    block.get()[size] = 0;

    if (!crcMatches(block.get(), size, header.crc32()))
        return nullptr;
    Data* data = new (std::nothrow) Data(block.get(), static_cast<int>(size), true);
    if (data)
        block.release();
    return data;
}

bool addZipSource(const char* fileName)
{
    if (!fileName)
        return false;
    return addSource(new (std::nothrow) ZipSource(fileName));
}

} // namespace vitrel
