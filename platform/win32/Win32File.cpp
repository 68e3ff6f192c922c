// Files on Windows: names are UTF-8 and go to the wide Windows API, so every name the file
// system can hold can be opened; reads are positioned by 64-bit offsets and never translate
// line ends.

#include "platform/File.h"
#include "platform/win32/Utf8Names.h"

#include <windows.h>

#include <string>

namespace vitrel {
namespace platform {

namespace {

// The most bytes one ReadFile call is asked for: its count is 32 bits wide.
const DWORD maxReadChunk = 1u << 30;

class Win32File : public File {
public:
    Win32File(HANDLE handle, long long size) : handle(handle), bytes(size) {}
    ~Win32File() override { CloseHandle(handle); }

    long long size() const override { return bytes; }

    long long readAt(long long offset, void* buffer, long long count) override
    {
        if (offset < 0 || count < 0)
            return -1;
        auto* out = static_cast<unsigned char*>(buffer);
        long long done = 0;
        while (done < count) {
            long long position = offset + done;
            // The offset rides in the OVERLAPPED record, so no shared file position is used.
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(position) >> 32);
            long long left = count - done;
            DWORD ask = left > maxReadChunk ? maxReadChunk : static_cast<DWORD>(left);
            DWORD got = 0;
            if (!ReadFile(handle, out + done, ask, &got, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF)
                    break;
                return done > 0 ? done : -1;
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    HANDLE handle;
    long long bytes;
};

} // namespace

FileKind fileKind(const char* name)
{
    if (!name)
        return FileKind::missing;
    std::wstring wide;
    if (!widenName(name, wide))
        return FileKind::missing;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileKind::directory;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
        return FileKind::other;
    // Pipes and devices need not answer for attributes; what an open without access rights
    // reaches tells disk files from them.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_PIPE_BUSY)
            return FileKind::other;
        // It has attributes but cannot be opened (a lock, a sharing mode): a file all the same.
        return attributes != INVALID_FILE_ATTRIBUTES ? FileKind::regular : FileKind::missing;
    }
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::unique_ptr<File> openFile(const char* name)
{
    if (!name)
        return nullptr;
    std::wstring wide;
    if (!widenName(name, wide))
        return nullptr;
    // Others may go on reading, writing, renaming or deleting the file while we read it, as on
    // POSIX systems. A named pipe opens without waiting: Windows never blocks an open for a
    // missing writer, and the type test below refuses it.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
        size.QuadPart < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<Win32File>(handle, static_cast<long long>(size.QuadPart));
}

} // namespace platform
} // namespace vitrel
