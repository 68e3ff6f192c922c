#include "files/rar/Rar5Headers.h"

#include "files/archive/ByteSource.h"
#include "files/archive/Crc32.h"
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

constexpr std::uint64_t typeFile = 2;
constexpr std::uint64_t typeEncryption = 4; // the headers that follow are encrypted
constexpr std::uint64_t typeEnd = 5;
constexpr std::uint64_t typeLimit = 5;      // types above are unknown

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

// The compression information holds the method in bits 7 to 9.
constexpr int methodShift = 7;
constexpr std::uint64_t methodBits = 0x07;

constexpr std::uint64_t extraEncryption = 0x01;
constexpr std::uint64_t extraRedirection = 0x05;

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

    bool bytes(std::uint64_t count, std::string& out)
    {
        if (count > static_cast<std::uint64_t>(end - p))
            return false;
        out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(count));
        p += count;
        return true;
    }

    std::uint64_t remaining() const { return static_cast<std::uint64_t>(end - p); }

private:
    const unsigned char* p;
    const unsigned char* end;
};

// Reads the records of a file header's extra area for encryption and redirection.
bool readExtraArea(FieldReader extra, Rar5FileHeader& header)
{
    while (extra.remaining() > 0) {
        std::uint64_t size, type;
        if (!extra.vint(size) || size > extra.remaining())
            return false;
        FieldReader record = extra;
        if (!extra.skip(size) || !record.vint(type))
            return false;
        if (type == extraEncryption)
            header.member.encrypted = true;
        else if (type == extraRedirection)
            header.link = true;
    }
    return true;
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
    member.method = static_cast<unsigned>((compression >> methodShift) & methodBits);
    // The extra area closes the header.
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

// Reads the header size field (a vint of at most three bytes) at offset, keeping its bytes
// for the header's CRC-32.
bool readSizeField(const archive::ByteSource& archive, long long offset, std::uint64_t& value,
                   std::string& bytes)
{
    value = 0;
    for (int i = 0; i < maxSizeFieldBytes; ++i) {
        unsigned char byte;
        if (!archive.readWhole(offset + i, &byte, 1))
            return false;
        bytes.push_back(static_cast<char>(byte));
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

} // namespace

bool readRar5FileHeaders(const archive::ByteSource& archive, std::vector<Rar5FileHeader>& headers)
{
    unsigned char start[sizeof signature];
    if (!archive.readWhole(0, start, sizeof start) ||
        std::memcmp(start, signature, sizeof signature) != 0)
        return false;
    const long long fileSize = archive.size();
    long long offset = sizeof signature;
    std::vector<unsigned char> header;
    while (offset < fileSize) {
        unsigned char crcBytes[4];
        std::uint32_t storedCrc;
        std::uint64_t headerSize;
        std::string sizeField;
        if (!archive.readWhole(offset, crcBytes, 4) ||
            !readSizeField(archive, offset + 4, headerSize, sizeField))
            break;
        storedCrc = archive::readLe32(crcBytes);
        long long headerAt = offset + 4 + static_cast<long long>(sizeField.size());
        if (headerSize == 0 || headerSize > maxHeaderSize ||
            headerSize > static_cast<std::uint64_t>(fileSize - headerAt))
            break;
        header.resize(static_cast<std::size_t>(headerSize));
        if (!archive.readWhole(headerAt, header.data(), static_cast<long long>(header.size())))
            break;
        std::uint32_t crc = archive::crc32Of(sizeField.data(), sizeField.size());
        if (archive::crc32Of(header.data(), header.size(), crc) != storedCrc)
            break;

        FieldReader fields(header.data(), header.data() + header.size());
        std::uint64_t type, flags, extraSize = 0, dataSize = 0;
        if (!fields.vint(type) || !fields.vint(flags) ||
            ((flags & hasExtraArea) && !fields.vint(extraSize)) ||
            ((flags & hasDataArea) && !fields.vint(dataSize)))
            break;
        if (type == typeEncryption)
            return false;
        if (type == typeEnd || (type > typeLimit && !(flags & skipIfUnknown)))
            break;
        long long dataAt = headerAt + static_cast<long long>(headerSize);
        bool dataComplete = dataSize <= static_cast<std::uint64_t>(fileSize - dataAt);
        if (type == typeFile) {
            Rar5FileHeader record;
            if (!readFileFields(fields, extraSize, record))
                break;
            record.split = (flags & (splitBefore | splitAfter)) != 0;
            record.member.offset = static_cast<std::uint64_t>(offset);
            record.member.packedSize = dataSize;
            record.dataComplete = dataComplete;
            headers.push_back(record);
        }
        if (!dataComplete)
            break;
        offset = dataAt + static_cast<long long>(dataSize);
    }
    return true;
}

} // namespace rar
} // namespace vitrel
