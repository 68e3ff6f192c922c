#pragma once

#include <cstddef>

// The platform's way of confining a shared C library that writes diagnostics to the
// process's standard error and allocates what its input asks for. The library's own
// references to standard error and to the allocator are pointed elsewhere; nothing else in
// the process changes, so other threads and other libraries are unaffected. platform/posix/
// implements this for ELF systems.

namespace vitrel {
namespace platform {

// Receives each piece of text a guarded library writes to standard error. Called from the
// thread that wrote it; must be safe from any thread.
using DiagnosticSink = void (*)(const char* text, std::size_t count);

// Guards the loaded shared library whose file name contains library, once per process and
// library: what it writes to standard error goes to sink, its allocations count against the
// calling thread's AllocationBudget, and its calls of gmtime and mktime are made safe from
// several threads (gmtime's shared result buffer becomes one per thread). Large blocks the
// guarded libraries free (1 to 8 MiB) are kept, two per thread until the thread ends, and
// serve their next requests of a like size, so that a library that takes fresh windows for
// every member it unpacks costs no fresh memory each time. Returns false when the library is
// not loaded as a shared library or cannot be guarded on this platform; later calls for the
// same library return the first call's answer.
bool guardLibrary(const char* library, DiagnosticSink sink);

// While it lives, the guarded libraries' allocations on the calling thread fail once the
// bytes they hold (allocated less freed since the outermost budget began) would pass bytes.
// Budgets nest: an inner one replaces the limit until it ends.
class AllocationBudget {
public:
    explicit AllocationBudget(std::size_t bytes);
    ~AllocationBudget();

    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

private:
    long long previousLimit;
};

} // namespace platform
} // namespace vitrel
