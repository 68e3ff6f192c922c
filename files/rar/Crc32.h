#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

// Returns the CRC-32 of count bytes (the polynomial of ZIP and RAR), continuing from crc; start
// with 0.
std::uint32_t updateCrc32(std::uint32_t crc, const void* bytes, std::size_t count);

} // namespace rar
} // namespace vitrel
