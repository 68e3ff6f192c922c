#include "support/ZipWriter.h"

#include <cstring>
#include <zlib.h>

namespace vitrel {
namespace test {

namespace {

void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// The ZIP64 extra field of a member: its uncompressed and compressed sizes and its offset.
std::string zip64Extra(std::uint64_t uncompressed, std::uint64_t compressed, std::uint64_t offset)
{
    std::string extra;
    put16(extra, 0x0001);
    put16(extra, 24);
    put64(extra, uncompressed);
    put64(extra, compressed);
    put64(extra, offset);
    return extra;
}

std::uint32_t sizeOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(bytes.size());
}

// The member data as it is written after the local header.
std::string memberData(const ZipMember& member)
{
    if (member.data)
        return *member.data;
    if (member.method == 8)
        return deflateRaw(member.contents);
    return member.contents;
}

} // namespace

ZipMember& ZipWriter::add(const std::string& name, const std::string& contents, std::uint16_t method)
{
    ZipMember member;
    member.name = name;
    member.contents = contents;
    member.method = method;
    members.push_back(member);
    return members.back();
}

std::string ZipWriter::bytes() const
{
    std::string out = prefix;
    std::string central;
    for (const ZipMember& member : members) {
        std::string data = memberData(member);
        std::uint32_t crc = member.crc.value_or(crcOf(member.contents));
        std::uint32_t compressed = member.compressedSize.value_or(sizeOf(data));
        std::uint32_t uncompressed = member.uncompressedSize.value_or(sizeOf(member.contents));
        std::uint32_t offset = member.localHeaderOffset.value_or(sizeOf(out));

        put32(out, 0x04034b50);
        put16(out, 20);              // version needed to extract
        put16(out, member.flags);
        put16(out, member.method);
        put16(out, 0);               // time
        put16(out, 0x21);            // date: 1980-01-01
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, sizeOf(member.name));
        put16(out, sizeOf(member.localExtra));
        out += member.name;
        out += member.localExtra;
        out += data;

        const std::string& centralName = member.centralName.value_or(member.name);
        std::string centralExtra = member.centralExtra;
        if (member.zip64) {
            centralExtra = zip64Extra(member.bigSize.value_or(uncompressed), compressed, offset) + centralExtra;
            compressed = uncompressed = offset = 0xFFFFFFFFu;
        }
        put32(central, 0x02014b50);
        put16(central, 0x031e);      // version made by: Unix, 3.0
        put16(central, 20);
        put16(central, member.flags);
        put16(central, member.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, compressed);
        put32(central, uncompressed);
        put16(central, sizeOf(centralName));
        put16(central, sizeOf(centralExtra));
        put16(central, sizeOf(member.comment));
        put16(central, 0);           // disk number start
        put16(central, 0);           // internal attributes
        put32(central, 0);           // external attributes
        put32(central, offset);
        central += centralName;
        central += centralExtra;
        central += member.comment;
    }

    std::uint32_t centralOffset = sizeOf(out);
    out += central;
    std::uint32_t count = static_cast<std::uint32_t>(members.size());
    std::uint32_t centralSize = sizeOf(central);
    if (zip64End) {
        std::uint32_t recordOffset = sizeOf(out);
        put32(out, 0x06064b50);
        put64(out, 44);              // size of the rest of the record
        put16(out, 0x032d);          // version made by
        put16(out, 45);              // version needed
        put32(out, 0);               // this disk
        put32(out, 0);               // disk of the directory
        put64(out, count);
        put64(out, count);
        put64(out, centralSize);
        put64(out, centralOffset);
        put32(out, 0x07064b50);
        put32(out, 0);               // disk of the ZIP64 end record
        put64(out, recordOffset);
        put32(out, 1);               // number of disks
        count = 0xFFFF;
        centralSize = centralOffset = 0xFFFFFFFFu;
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, centralSize);
    put32(out, centralOffset);
    put16(out, sizeOf(comment));
    out += comment;
    out += trailer;
    return out;
}

std::uint32_t ZipWriter::centralDirectoryOffset() const
{
    ZipWriter plain = *this;
    plain.zip64End = false;
    std::string all = plain.bytes();
    size_t end = all.size() - trailer.size() - comment.size() - 22;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(all.data()) + end + 16;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::string deflateRaw(const std::string& bytes, int level)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace test
} // namespace vitrel
