#include "support/AllocationHooks.h"

#ifndef VITREL_TEST_ASAN
#include <windows.h>

#include <atomic>

// The C runtime's own allocation functions, found in its DLL: defining malloc, calloc and
// realloc in the program makes every statically linked library call these, which pass each
// request on unchanged; free and the rest stay the runtime's, which owns the blocks either way.
namespace {

using Malloc = void* (*)(size_t);
using Calloc = void* (*)(size_t, size_t);
using Realloc = void* (*)(void*, size_t);

// Looks a function of the C runtime up by name.
template <typename Function>
Function runtimeFunction(std::atomic<Function>& cache, const char* name)
{
    Function function = cache.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<Malloc> runtimeMalloc{nullptr};
std::atomic<Calloc> runtimeCalloc{nullptr};
std::atomic<Realloc> runtimeRealloc{nullptr};

} // namespace

extern "C" {

void* malloc(size_t size)
{
    vitrel::test::noteAllocation(size);
    return runtimeFunction(runtimeMalloc, "malloc")(size);
}

void* calloc(size_t count, size_t size)
{
    // A product that wraps is refused by the C runtime; noted as the largest size there is.
    size_t total = size != 0 && count > static_cast<size_t>(-1) / size ? static_cast<size_t>(-1)
                                                                        : count * size;
    vitrel::test::noteAllocation(total);
    return runtimeFunction(runtimeCalloc, "calloc")(count, size);
}

void* realloc(void* block, size_t size)
{
    vitrel::test::noteAllocation(size);
    return runtimeFunction(runtimeRealloc, "realloc")(block, size);
}
}
#endif
