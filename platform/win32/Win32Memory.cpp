#include "platform/Memory.h"

#include <cstddef>
#include <cstdlib>

namespace vitrel {
namespace platform {

const std::size_t largeBlockAlignment = alignof(std::max_align_t);

void* allocateBlock(std::size_t bytes)
{
    // Blocks of the Windows C runtime freed with free cannot be aligned beyond what malloc
    // gives (aligned blocks need _aligned_free), so every block is a plain one; large pages
    // would need a privilege that programs do not have by default anyway.
    return std::malloc(bytes > 0 ? bytes : 1);
}

} // namespace platform
} // namespace vitrel
