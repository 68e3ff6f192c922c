#include "platform/OutputFile.h"
#include "platform/win32/Utf8Names.h"

#include <windows.h>

#include <string>

namespace vitrel {
namespace platform {

namespace {

class Win32OutputFile : public OutputFile {
public:
    explicit Win32OutputFile(HANDLE handle) : handle(handle) {}
    ~Win32OutputFile() override { finish(); }

    bool write(const void* bytes, std::size_t count) override
    {
        const auto* from = static_cast<const unsigned char*>(bytes);
        while (ok && count > 0) {
            // WriteFile's count is 32 bits wide.
            DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
            DWORD written = 0;
            if (!WriteFile(handle, from, ask, &written, nullptr) || written == 0) {
                ok = false;
                break;
            }
            from += written;
            count -= written;
        }
        return ok;
    }

    bool finish() override
    {
        if (handle != INVALID_HANDLE_VALUE) {
            ok = CloseHandle(handle) != 0 && ok;
            handle = INVALID_HANDLE_VALUE;
        }
        return ok;
    }

private:
    HANDLE handle;
    bool ok = true;
};

} // namespace

std::unique_ptr<OutputFile> createFile(const char* name)
{
    std::wstring wide;
    if (!name || !widenName(name, wide))
        return nullptr;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<Win32OutputFile>(handle);
}

} // namespace platform
} // namespace vitrel
