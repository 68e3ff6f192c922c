#include "support/LargestAllocation.h"

#include "support/AllocationHooks.h"

#include <atomic>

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

#ifdef VITREL_TEST_ASAN
void mallocHook(const volatile void*, size_t size)
{
    vitrel::test::noteAllocation(size);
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
// Without the sanitizer the program's own malloc, calloc and realloc (in a file named for the
// platform) note every request.
void installHooks()
{
}
#endif

} // namespace

namespace vitrel {
namespace test {

void noteAllocation(size_t size)
{
    if (!watching.load(std::memory_order_relaxed))
        return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed))
        ;
}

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
