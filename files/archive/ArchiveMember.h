#pragma once

#include <cstdint>
#include <string>

namespace vitrel {
namespace archive {

// One member of an archive, as its directory describes it. Each format's reader fills in
// what its headers say; the meaning of method and offset is the format's own.
struct ArchiveMember {
    std::string name;              // as the archive stores it (case and separators kept)
    std::uint64_t packedSize = 0;  // bytes of member data in the archive
    std::uint64_t size = 0;        // bytes of the member's contents, unpacked
    std::uint64_t offset = 0;      // where the reader finds the member (ZIP: its local header)
    unsigned method = 0;           // the format's number for how the data is packed
    std::uint32_t crc = 0;         // the CRC-32 of the contents, when hasCrc
    bool hasCrc = true;            // false when the archive records no CRC-32 for the member
    bool encrypted = false;        // the data is encrypted, and cannot be read without a key
};

} // namespace archive
} // namespace vitrel
