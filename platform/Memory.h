#pragma once

#include <cstddef>

// The memory half of the platform seam: how the framework allocates the large blocks it
// fills in one pass (files read whole, decoded pixels, extracted archive members).

namespace vitrel {
namespace platform {

// Blocks of at least this many bytes are large: aligned to 2 MiB and advised for huge pages
// where the platform has them, so filling them costs one page fault per 2 MiB instead of one
// per 4 KiB. Smaller blocks are plain allocations: up to this size the C heap keeps freed
// blocks and hands them out again, which a program that reads files of one size again and
// again pays nothing for, while a fresh huge page is cleared by the kernel on every use; past
// it the C heap maps every block afresh anyway, and huge pages make that ten times cheaper.
constexpr std::size_t largeBlockBytes = std::size_t(32) << 20;

// Allocates bytes (at least 1) for a block that will be filled whole; its contents are
// undefined. Returns null when the memory cannot be had. The block is freed with std::free,
// like any block of the C heap, whatever its size.
void* allocateBlock(std::size_t bytes);

} // namespace platform
} // namespace vitrel
