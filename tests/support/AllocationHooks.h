#pragma once

#include <cstddef>

// Under a sanitizer that owns the heap (address or thread), its allocation hook reports the
// sizes; the program must not define malloc of its own there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VITREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VITREL_TEST_ASAN 1
#endif
#endif

// How the program's own allocation functions report to LargestAllocation. Each platform's
// file (PosixAllocationHooks.cpp, Win32AllocationHooks.cpp) defines malloc, calloc and realloc
// for the whole process, passing every request on to the C library's unchanged; they are left
// out under the address sanitizer, whose own hooks report instead.

namespace vitrel {
namespace test {

// Records a request of size bytes while a LargestAllocation watch runs.
void noteAllocation(size_t size);

} // namespace test
} // namespace vitrel
