#include "support/TestPlatform.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>

namespace vitrel {
namespace test {

std::string thisProgram()
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0])
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), &narrow[0], bytes,
                            nullptr, nullptr);
    return narrow;
}

const char* nullDevice()
{
    return "NUL";
}

std::string makePipe(const std::string& /*directory*/, const std::string& name)
{
    // Named pipes live in their own namespace, not in a directory; the process id keeps two
    // test processes apart.
    static std::atomic<int> made{0};
    char full[256];
    std::snprintf(full, sizeof full, "\\\\.\\pipe\\vitrel-test-%lu-%d-%s",
                  static_cast<unsigned long>(GetCurrentProcessId()), made++, name.c_str());
    HANDLE pipe = CreateNamedPipeA(full, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                   4096, 0, nullptr);
    // The server end stays open until the process ends, so the name keeps existing.
    return pipe == INVALID_HANDLE_VALUE ? std::string() : std::string(full);
}

long long residentBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long long>(counters.WorkingSetSize);
}

// The C runtime of Windows has no thread locales that a library could switch to behind the
// caller's back, so there is nothing to observe.
bool threadUsesGlobalLocale()
{
    return true;
}

OwnThreadLocale::OwnThreadLocale() = default;

OwnThreadLocale::~OwnThreadLocale() = default;

bool OwnThreadLocale::isCurrent() const
{
    return true;
}

} // namespace test
} // namespace vitrel
