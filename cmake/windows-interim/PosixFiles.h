// Interim, for the Windows build only: the few POSIX file calls that framework files outside
// platform/ still make while they move onto platform/File.h. Forced into those files by the
// top CMakeLists.txt; it goes away with the last of those calls. Names here are UTF-8 only as
// far as the C runtime's narrow calls allow, and files open in binary mode.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#ifdef __cplusplus
extern "C++" {
#endif

// Neither flag exists on Windows; the open must not translate line ends instead.
#define O_NONBLOCK _O_BINARY
#define O_CLOEXEC _O_BINARY

// Reads at an offset through the descriptor's handle, leaving no shared position in the way.
static inline ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(handle, buffer, ask, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<ssize_t>(got);
}

#ifdef __cplusplus
}
#endif
