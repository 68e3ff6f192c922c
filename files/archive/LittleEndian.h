#pragma once

#include <cstdint>

namespace vitrel {
namespace archive {

// Archive headers hold their numbers little-endian, whatever the machine: these read them
// from bytes the caller has checked to be there.

// Returns the 16-bit little-endian number at bytes.
inline std::uint16_t readLe16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Returns the 32-bit little-endian number at bytes.
inline std::uint32_t readLe32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(readLe16(bytes)) |
           static_cast<std::uint32_t>(readLe16(bytes + 2)) << 16;
}

// Returns the 64-bit little-endian number at bytes.
inline std::uint64_t readLe64(const unsigned char* bytes)
{
    return static_cast<std::uint64_t>(readLe32(bytes)) |
           static_cast<std::uint64_t>(readLe32(bytes + 4)) << 32;
}

} // namespace archive
} // namespace vitrel
