#include "files/archive/Crc32.h"

#include <libdeflate.h>

namespace vitrel {
namespace archive {

std::uint32_t crc32Of(const void* bytes, std::size_t count, std::uint32_t crc)
{
    // libdeflate's, which folds with carry-less multiplication where the processor has it and
    // is several times faster than zlib's.
    return libdeflate_crc32(crc, bytes, count);
}

} // namespace archive
} // namespace vitrel
