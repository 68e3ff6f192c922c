#include "platform/Memory.h"

#include <cstdlib>
#include <sys/mman.h>

namespace vitrel {
namespace platform {

namespace {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;

} // namespace

void* allocateBlock(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    if (bytes < largeBlockBytes)
        return std::malloc(bytes);
    void* block = nullptr;
    // posix_memalign's blocks are freed with free, so large and small blocks are released
    // alike.
    if (posix_memalign(&block, hugePageBytes, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages inside the block can be advised; the advice is a hint, and a
    // kernel without transparent huge pages refuses it harmlessly.
    madvise(block, bytes - bytes % hugePageBytes, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace platform
} // namespace vitrel
