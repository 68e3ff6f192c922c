#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace archive {

// Returns the CRC-32 of count bytes (the checksum of ZIP and RAR members), continuing from
// crc: start with 0, and pass the result back in to checksum a member piece by piece.
std::uint32_t crc32Of(const void* bytes, std::size_t count, std::uint32_t crc = 0);

} // namespace archive
} // namespace vitrel
