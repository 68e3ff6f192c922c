#include "files/rar/Rar5Headers.h"

#include "files/archive/ByteSource.h"
#include "files/archive/Crc32.h"
#include "files/archive/ForwardReader.h"
#include "files/archive/LittleEndian.h"

#include <cstring>

namespace vitrel {
namespace rar {

namespace {

// Each header block: a CRC-32 (4 bytes) of what follows it, the header size (a variable-length
// integer, vint), then that many bytes: type, flags, optional extra-area and data sizes, the
// type's own fields and the extra area. The data area follows the header.
constexpr unsigned char signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr std::uint64_t maxHeaderSize = 2 * 1024 * 1024; // the format's own limit
constexpr int maxSizeFieldBytes = 3;                     // a vint of 3 bytes reaches 2 MB

constexpr std::uint64_t typeMain = 1;
constexpr std::uint64_t typeFile = 2;
constexpr std::uint64_t typeEncryption = 4; // the headers that follow are encrypted
constexpr std::uint64_t typeEnd = 5;
constexpr std::uint64_t typeLimit = 5;      // types above are unknown

constexpr std::uint64_t mainIsVolume = 0x0001;
constexpr std::uint64_t mainHasVolumeNumber = 0x0002; // every volume but the first

constexpr std::uint64_t hasExtraArea = 0x0001;
constexpr std::uint64_t hasDataArea = 0x0002;
constexpr std::uint64_t skipIfUnknown = 0x0004;
constexpr std::uint64_t splitBefore = 0x0008;
constexpr std::uint64_t splitAfter = 0x0010;

constexpr std::uint64_t fileIsDirectory = 0x0001;
constexpr std::uint64_t fileHasTime = 0x0002;
constexpr std::uint64_t fileHasCrc = 0x0004;
constexpr std::uint64_t fileSizeUnknown = 0x0008;

constexpr std::uint64_t hostUnix = 1;
constexpr std::uint64_t unixTypeMask = 0xF000;
constexpr std::uint64_t unixDirectory = 0x4000;
constexpr std::uint64_t unixLink = 0xA000;

// The compression information: the algorithm's version in bits 0 to 5, the solid flag in bit
// 6, the method in bits 7 to 9, and the dictionary as a power of two times 128 KiB from bit 10
// (four bits in version 0, five in version 1).
constexpr std::uint64_t algorithmBits = 0x3F;
constexpr std::uint64_t compressionSolid = 0x40;
constexpr int methodShift = 7;
constexpr std::uint64_t methodBits = 0x07;
constexpr int dictionaryShift = 10;
constexpr std::uint64_t smallestDictionary = 128 * 1024;

constexpr std::uint64_t extraEncryption = 0x01;
constexpr std::uint64_t extraHash = 0x02;
constexpr std::uint64_t extraVersion = 0x04;
constexpr std::uint64_t extraRedirection = 0x05;
constexpr std::uint64_t hashBlake2sp = 0x00;
constexpr std::size_t blake2Size = 32;

// Reads fields from one header held in memory; every read fails once the header is exhausted.
class FieldReader {
public:
    FieldReader(const unsigned char* begin, const unsigned char* end) : p(begin), end(end) {}

    bool vint(std::uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p == end)
                return false;
            unsigned char byte = *p++;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    bool le32(std::uint32_t& value)
    {
        if (end - p < 4)
            return false;
        value = archive::readLe32(p);
        p += 4;
        return true;
    }

    bool skip(std::uint64_t count)
    {
        if (count > static_cast<std::uint64_t>(end - p))
            return false;
        p += count;
        return true;
    }

    bool bytes(std::uint64_t count, unsigned char* out)
    {
        if (count > static_cast<std::uint64_t>(end - p))
            return false;
        std::memcpy(out, p, static_cast<std::size_t>(count));
        p += count;
        return true;
    }

    bool bytes(std::uint64_t count, std::string& out)
    {
        if (count > static_cast<std::uint64_t>(end - p))
            return false;
        out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(count));
        p += count;
        return true;
    }

    std::uint64_t remaining() const { return static_cast<std::uint64_t>(end - p); }
    const unsigned char* at() const { return p; }

private:
    const unsigned char* p;
    const unsigned char* end;
};

// Reads one record of a file header's extra area: encryption, the contents' hash, the file's
// version, redirection. Others are passed over.
bool readExtraRecord(std::uint64_t type, FieldReader record, Rar5FileHeader& header)
{
    if (type == extraEncryption) {
        header.member.encrypted = true;
    } else if (type == extraRedirection) {
        header.link = true;
    } else if (type == extraHash) {
        std::uint64_t kind;
        if (record.vint(kind) && kind == hashBlake2sp && record.bytes(blake2Size, header.blake2))
            header.hasBlake2 = true;
    } else if (type == extraVersion) {
        // An older version of a file is named with its number after a semicolon.
        std::uint64_t flags, version;
        if (!record.vint(flags) || !record.vint(version))
            return false;
        header.member.name += ";" + std::to_string(version);
    }
    return true;
}

// Reads the records of a file header's extra area.
bool readExtraArea(FieldReader extra, Rar5FileHeader& header)
{
    while (extra.remaining() > 0) {
        std::uint64_t size, type;
        if (!extra.vint(size) || size > extra.remaining())
            return false;
        FieldReader record = extra;
        if (!extra.skip(size))
            return false;
        record = FieldReader(record.at(), record.at() + size);
        if (!record.vint(type) || !readExtraRecord(type, record, header))
            return false;
    }
    return true;
}

// Takes the packing details from a file header's compression information.
void readCompression(std::uint64_t compression, Rar5FileHeader& header)
{
    header.member.method = static_cast<unsigned>((compression >> methodShift) & methodBits);
    header.algorithm = static_cast<unsigned>(compression & algorithmBits);
    header.solid = (compression & compressionSolid) != 0;
    unsigned power = static_cast<unsigned>((compression >> dictionaryShift) & (header.algorithm ? 31 : 15));
    header.dictionary = power < 40 ? smallestDictionary << power : ~std::uint64_t(0);
}

// Reads the fields of a file header that follow the general ones.
bool readFileFields(FieldReader fields, std::uint64_t extraSize, Rar5FileHeader& header)
{
    archive::ArchiveMember& member = header.member;
    std::uint64_t fileFlags, attributes, compression, hostOs, nameSize;
    if (!fields.vint(fileFlags) || !fields.vint(member.size) || !fields.vint(attributes))
        return false;
    if ((fileFlags & fileHasTime) && !fields.skip(4))
        return false;
    member.hasCrc = (fileFlags & fileHasCrc) != 0;
    if (member.hasCrc && !fields.le32(member.crc))
        return false;
    if (!fields.vint(compression) || !fields.vint(hostOs) || !fields.vint(nameSize) ||
        !fields.bytes(nameSize, member.name))
        return false;
    readCompression(compression, header);
    // The extra area closes the header; bytes between the fields and it are left alone.
    if (extraSize > fields.remaining() || !fields.skip(fields.remaining() - extraSize))
        return false;
    header.sizeKnown = (fileFlags & fileSizeUnknown) == 0;
    header.directory = (fileFlags & fileIsDirectory) != 0;
    if (hostOs == hostUnix) {
        std::uint64_t type = attributes & unixTypeMask;
        header.directory = header.directory || type == unixDirectory;
        header.link = type == unixLink;
    }
    return readExtraArea(fields, header);
}

// Reads the main header's volume fields; what follows them (the locator) is not needed.
bool readMainFields(FieldReader fields, Rar5Headers& headers)
{
    std::uint64_t flags;
    if (!fields.vint(flags))
        return false;
    headers.volume = (flags & mainIsVolume) != 0;
    if ((flags & mainHasVolumeNumber) && !fields.vint(headers.volumeNumber))
        return false;
    // The number is there in every volume but the first; a first volume is number 0.
    headers.laterVolume = headers.volumeNumber > 0;
    return true;
}

// One header block read whole: its bytes after the size field, checked against its CRC-32.
struct Block {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// Reads the next header block at the reader's position; false at the end of the file or at a
// block that is cut short or fails its CRC-32.
bool readBlock(archive::ForwardReader& reader, Block& block)
{
    const unsigned char* p;
    if (reader.read(4, p) != 4)
        return false;
    const std::uint32_t storedCrc = archive::readLe32(p);
    unsigned char sizeField[maxSizeFieldBytes];
    std::uint64_t headerSize = 0;
    std::size_t sizeBytes = 0;
    for (;;) {
        if (sizeBytes == maxSizeFieldBytes || reader.read(1, p) != 1)
            return false;
        sizeField[sizeBytes] = *p;
        headerSize |= static_cast<std::uint64_t>(*p & 0x7F) << (7 * sizeBytes);
        ++sizeBytes;
        if (!(*p & 0x80))
            break;
    }
    if (headerSize == 0 || headerSize > maxHeaderSize)
        return false;
    const std::size_t size = static_cast<std::size_t>(headerSize);
    if (reader.read(size, p) != size)
        return false;
    std::uint32_t crc = archive::crc32Of(sizeField, sizeBytes);
    if (archive::crc32Of(p, size, crc) != storedCrc)
        return false;
    block.bytes = p;
    block.size = size;
    return true;
}

} // namespace

Rar5Refusal readRar5Headers(const archive::ByteSource& archive, Rar5Headers& headers)
{
    unsigned char start[sizeof signature];
    if (!archive.readWhole(0, start, sizeof start) ||
        std::memcmp(start, signature, sizeof signature) != 0)
        return Rar5Refusal::notRar5;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(archive.size());
    archive::ForwardReader reader(archive, sizeof signature, archive::ForwardReader::blockSize);
    bool first = true;
    for (;;) {
        const std::uint64_t offset = reader.offset();
        Block block;
        if (!readBlock(reader, block))
            break;
        FieldReader fields(block.bytes, block.bytes + block.size);
        std::uint64_t type, flags, extraSize = 0, dataSize = 0;
        if (!fields.vint(type) || !fields.vint(flags) ||
            ((flags & hasExtraArea) && !fields.vint(extraSize)) ||
            ((flags & hasDataArea) && !fields.vint(dataSize)))
            break;
        if (type == typeEncryption)
            return Rar5Refusal::encryptedHeaders;
        if (type == typeEnd || (type > typeLimit && !(flags & skipIfUnknown)))
            break;
        if (type == typeMain && first) {
            if (!readMainFields(fields, headers))
                break;
            if (headers.laterVolume)
                return Rar5Refusal::laterVolume;
        }
        first = false;
        const std::uint64_t dataAt = reader.offset();
        const bool dataComplete = dataAt <= fileSize && dataSize <= fileSize - dataAt;
        // Service headers (type 3) have a file header's fields; they and their data are
        // passed over like any other block.
        if (type == typeFile) {
            Rar5FileHeader record;
            if (!readFileFields(fields, extraSize, record))
                break;
            record.split = (flags & (splitBefore | splitAfter)) != 0;
            record.member.offset = offset;
            record.member.packedSize = dataSize;
            record.dataAt = dataAt;
            record.dataComplete = dataComplete;
            headers.files.push_back(std::move(record));
        }
        if (!dataComplete)
            break;
        reader.skip(dataSize);
    }
    return Rar5Refusal::none;
}

} // namespace rar
} // namespace vitrel
