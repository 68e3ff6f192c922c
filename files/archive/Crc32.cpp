#include "files/archive/Crc32.h"

#include <zlib.h>

namespace vitrel {
namespace archive {

std::uint32_t crc32Of(const void* bytes, std::size_t count, std::uint32_t crc)
{
    // zlib's own, which is as fast as any; crc32_z takes counts beyond 32 bits.
    return static_cast<std::uint32_t>(
        crc32_z(crc, static_cast<const Bytef*>(bytes), static_cast<z_size_t>(count)));
}

} // namespace archive
} // namespace vitrel
