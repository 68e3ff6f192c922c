#pragma once

#include <cstddef>

namespace vitrel {
namespace test {

// While it exists, records the largest block requested from the C heap (malloc, calloc,
// realloc, and operator new through them) by any code in the process, the platform's
// libraries included, so that a test can show that a small hostile file never makes a decoder
// or a library ask for a huge block. Under the address or thread sanitizer the sanitizer's
// allocation hook reports the sizes; otherwise the test program's own malloc, calloc and
// realloc note them on their way to the C library's. Instances must not overlap.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    // The largest block requested since the watch began, in bytes.
    size_t bytes() const;
};

} // namespace test
} // namespace vitrel
