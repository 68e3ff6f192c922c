#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vitrel {
namespace test {

// One member of a small test archive, always stored (not packed). The modifiers let a test
// write a header that lies about its data: RarTestMember("a.txt", "hello").claiming(100).
struct RarTestMember {
    RarTestMember(std::string name, std::string bytes)
        : name(std::move(name)), bytes(std::move(bytes))
    {
    }

    // Makes the header give this unpacked size.
    RarTestMember& claiming(std::uint64_t size) { statedSize = size; return *this; }
    // Makes the header give this CRC-32.
    RarTestMember& withCrc(std::uint32_t value) { crc = value; return *this; }
    // Flags the member as encrypted; its bytes stay as given.
    RarTestMember& flaggedEncrypted() { encrypted = true; return *this; }
    // Makes the member a directory.
    RarTestMember& asDirectory() { directory = true; return *this; }
    // Makes the member a Unix symbolic link whose target is its bytes.
    RarTestMember& asLink() { link = true; return *this; }
    // Marks the member as continued from the volume before (RAR 1.5 to 4 only).
    RarTestMember& continuedFromEarlierVolume() { splitBefore = true; return *this; }
    // Makes the header give this RAR 5 compression information; the bytes are then the packed
    // data as given (RAR 5 only).
    RarTestMember& packedWith(std::uint64_t information) { compression = information; return *this; }
    // Adds a BLAKE2sp record holding these 32 bytes (RAR 5 only).
    RarTestMember& withBlake2(std::string hash) { blake2 = std::move(hash); return *this; }

    std::string name;
    std::string bytes;
    std::optional<std::uint64_t> statedSize;
    std::optional<std::uint32_t> crc;
    bool encrypted = false;
    bool directory = false;
    bool link = false;
    bool splitBefore = false;
    std::uint64_t compression = 0;
    std::optional<std::string> blake2;
};

// What a RAR 1.5 to 4 archive says of itself beyond its members.
struct Rar4ArchiveShape {
    unsigned mainFlags = 0;  // 0x01 volume, 0x08 solid, 0x80 encrypted headers, 0x100 first volume
    int volumeNumber = -1;   // written into the end-of-archive header when not negative
};

// Returns the bytes of an archive in the RAR 1.5 to 4 format holding the members, stored.
std::string rar4Archive(const std::vector<RarTestMember>& members,
                        const Rar4ArchiveShape& shape = Rar4ArchiveShape());

// Returns the bytes of a RAR 5 archive holding the members, stored.
std::string rar5Archive(const std::vector<RarTestMember>& members);

} // namespace test
} // namespace vitrel
