#include "support/LargestAllocation.h"

#include <atomic>
#include <cerrno>

// Under a sanitizer that owns the heap (address or thread), its allocation hook reports the
// sizes; the program must not define malloc of its own there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VITREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VITREL_TEST_ASAN 1
#endif
#endif

#ifdef VITREL_TEST_ASAN
// The sanitizer runtime's allocation hooks (declared here: not every compiler installs the
// sanitizer headers).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
#endif

namespace {

// Plain atomics with constant initialisation: the allocation functions may run before any
// constructor of this program and on any thread.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

// Raises the recorded largest size to size while a watch is running.
void note(size_t size)
{
    if (!watching.load(std::memory_order_relaxed))
        return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed))
        ;
}

#ifdef VITREL_TEST_ASAN
void mallocHook(const volatile void*, size_t size)
{
    note(size);
}

void freeHook(const volatile void*)
{
}

// The sanitizer takes a handful of hooks per process, so they are installed once.
void installHooks()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
    (void)installed;
}
#else
void installHooks()
{
}
#endif

} // namespace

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
    note(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    // A product that wraps is refused by the C library; noted as the largest size there is.
    size_t total = size != 0 && count > static_cast<size_t>(-1) / size ? static_cast<size_t>(-1)
                                                                        : count * size;
    note(total);
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    note(size);
    return __libc_realloc(block, size);
}

// The framework's large blocks are aligned ones; the C library's memalign serves them here.
void* __libc_memalign(size_t alignment, size_t size);

int posix_memalign(void** block, size_t alignment, size_t size)
{
    note(size);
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

namespace vitrel {
namespace test {

LargestAllocation::LargestAllocation()
{
    installHooks();
    largest.store(0);
    watching.store(true);
}

LargestAllocation::~LargestAllocation()
{
    watching.store(false);
}

size_t LargestAllocation::bytes() const
{
    return largest.load();
}

} // namespace test
} // namespace vitrel
