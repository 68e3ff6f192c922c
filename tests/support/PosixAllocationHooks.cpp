#include "support/AllocationHooks.h"

#include <cerrno>

#ifndef VITREL_TEST_ASAN
// The C library's own allocation functions, under the names glibc exports them by. Defining
// malloc, calloc and realloc in the program makes every library of the process call these,
// which pass each request on unchanged (posix_memalign through the C library's memalign);
// free and the rest stay the C library's, which own the blocks in both cases.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size)
{
    vitrel::test::noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    // A product that wraps is refused by the C library; noted as the largest size there is.
    size_t total = size != 0 && count > static_cast<size_t>(-1) / size ? static_cast<size_t>(-1)
                                                                        : count * size;
    vitrel::test::noteAllocation(total);
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    vitrel::test::noteAllocation(size);
    return __libc_realloc(block, size);
}

// The framework's large blocks are aligned ones; the C library's memalign serves them here.
void* __libc_memalign(size_t alignment, size_t size);

int posix_memalign(void** block, size_t alignment, size_t size)
{
    vitrel::test::noteAllocation(size);
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* aligned = __libc_memalign(alignment, size);
    if (!aligned)
        return ENOMEM;
    *block = aligned;
    return 0;
}
}
#endif
