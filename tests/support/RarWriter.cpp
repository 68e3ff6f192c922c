#include "support/RarWriter.h"

#include <zlib.h>

namespace vitrel {
namespace test {

namespace {

std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void putLe(std::string& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t unixMode(const RarTestMember& member)
{
    if (member.directory)
        return 040755;
    return member.link ? 0120777 : 0100644;
}

// A RAR 1.5 to 4 block: the low half of the CRC-32 of the rest, then the rest.
std::string rar4Block(const std::string& rest)
{
    std::string block;
    putLe(block, crcOf(rest) & 0xFFFF, 2);
    return block + rest;
}

void putVint(std::string& out, std::uint64_t value)
{
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        out += static_cast<char>(value ? byte | 0x80 : byte);
    } while (value);
}

// A RAR 5 block: the CRC-32 of the size field and header, the size field, the header, the data.
std::string rar5Block(const std::string& header, const std::string& data = std::string())
{
    std::string sized;
    putVint(sized, header.size());
    sized += header;
    std::string block;
    putLe(block, crcOf(sized), 4);
    return block + sized + data;
}

} // namespace

std::string rar4Archive(const std::vector<RarTestMember>& members, const Rar4ArchiveShape& shape)
{
    std::string archive("Rar!\x1A\x07\x00", 7);
    std::string main("\x73", 1);
    putLe(main, shape.mainFlags, 2);
    putLe(main, 13, 2);                                      // header size
    main.append(6, '\0');
    archive += rar4Block(main);
    for (const RarTestMember& member : members) {
        std::uint64_t size = member.statedSize.value_or(member.bytes.size());
        bool large = size > 0xFFFFFFFFu;
        unsigned flags = 0x8000 | (member.encrypted ? 0x04 : 0) | (member.directory ? 0xE0 : 0) |
                         (large ? 0x100 : 0) | (member.splitBefore ? 0x01 : 0);
        std::string header("\x74", 1);
        putLe(header, flags, 2);
        putLe(header, 32 + (large ? 8 : 0) + member.name.size(), 2);
        putLe(header, member.bytes.size(), 4);               // packed size
        putLe(header, size & 0xFFFFFFFFu, 4);                // unpacked size
        header += '\x03';                                    // made on Unix
        putLe(header, member.crc.value_or(crcOf(member.bytes)), 4);
        putLe(header, 0x5A210000, 4);                        // DOS date and time
        header += '\x14';                                    // version 2.0 needed
        header += '\x30';                                    // stored
        putLe(header, member.name.size(), 2);
        putLe(header, unixMode(member), 4);
        if (large) {
            putLe(header, 0, 4);
            putLe(header, size >> 32, 4);
        }
        header += member.name;
        archive += rar4Block(header) + member.bytes;
    }
    if (shape.volumeNumber < 0) {
        archive += rar4Block(std::string("\x7B\x00\x40\x07\x00", 5));
        return archive;
    }
    std::string end("\x7B\x08\x40\x09\x00", 5);              // flags: a volume number
    putLe(end, static_cast<unsigned>(shape.volumeNumber), 2);
    archive += rar4Block(end);
    return archive;
}

std::string rar5Archive(const std::vector<RarTestMember>& members)
{
    std::string archive("Rar!\x1A\x07\x01\x00", 8);
    archive += rar5Block(std::string("\x01\x00\x00", 3)); // main header, no flags
    for (const RarTestMember& member : members) {
        std::string extra;
        if (member.encrypted) {
            std::string record("\x01\x00\x00\x0F", 4);  // encryption: AES-256, no check value
            record.append(32, 'S');                      // salt and initialisation vector
            putVint(extra, record.size());
            extra += record;
        }
        if (member.blake2) {
            std::string record("\x02\x00", 2);           // hash: BLAKE2sp
            record += *member.blake2;
            putVint(extra, record.size());
            extra += record;
        }
        std::string header;
        putVint(header, 2);                              // file header
        putVint(header, 0x02 | (extra.empty() ? 0 : 0x01));
        if (!extra.empty())
            putVint(header, extra.size());
        putVint(header, member.bytes.size());            // data size
        putVint(header, (member.directory ? 0x01 : 0) | 0x04); // CRC-32 present
        putVint(header, member.statedSize.value_or(member.bytes.size()));
        putVint(header, unixMode(member));
        putLe(header, member.crc.value_or(crcOf(member.bytes)), 4);
        putVint(header, member.compression);             // 0: stored
        putVint(header, 1);                              // made on Unix
        putVint(header, member.name.size());
        header += member.name + extra;
        archive += rar5Block(header, member.bytes);
    }
    archive += rar5Block(std::string("\x05\x00\x00", 3)); // end of archive
    return archive;
}

} // namespace test
} // namespace vitrel
