// Driving windows on Windows: found by title, keys posted as characters, pixels copied from the
// window's device context.

#include "support/WindowControl.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace vitrel {
namespace test {

namespace {

// Converts UTF-8 to UTF-16.
std::wstring wide(const std::string& text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
    result.pop_back();
    return result;
}

// The window an id names, or null.
HWND windowOf(const std::string& id)
{
    unsigned long long value = 0;
    if (std::sscanf(id.c_str(), "%llx", &value) != 1)
        return nullptr;
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
    return IsWindow(window) ? window : nullptr;
}

// Tells whether the process that made the window still runs: under Wine the window of a
// process that has just ended can outlive it for a moment.
bool ownerIsRunning(HWND window)
{
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = id ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
    if (!process)
        return false;
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

} // namespace

std::string waitForWindow(const std::string& title, double timeoutSeconds)
{
    std::wstring name = wide(title);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, nullptr, name.c_str())) != nullptr) {
            if (IsWindowVisible(window) && ownerIsRunning(window))
                break;
        }
        if (window) {
            char id[32];
            std::snprintf(id, sizeof id, "%llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

bool sendKey(const std::string& window, const std::string& key)
{
    HWND target = windowOf(window);
    if (!target)
        return false;
    WPARAM character = 0;
    if (key == "Escape")
        character = 27;
    else if (key.size() == 1)
        character = static_cast<unsigned char>(key[0]);
    else
        return false;
    // The toolkit takes characters from WM_CHAR, which is what a key press turns into.
    return PostMessageW(target, WM_CHAR, character, 1) != 0;
}

bool grabWindow(const std::string& window, WindowPicture& picture)
{
    picture = WindowPicture();
    HWND target = windowOf(window);
    RECT client;
    if (!target || !GetClientRect(target, &client))
        return false;
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    if (width < 1 || height < 1)
        return false;
    HDC windowDc = GetDC(target);
    if (!windowDc)
        return false;
    HDC memoryDc = CreateCompatibleDC(windowDc);
    // A top-down DIB of 24 bits: rows top first, blue-green-red, each padded to 4 bytes.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap =
        memoryDc ? CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool done = false;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        if (BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            GdiFlush();
            size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
            picture.width = width;
            picture.height = height;
            picture.rgb.resize(static_cast<size_t>(width) * height * 3);
            const auto* source = static_cast<const unsigned char*>(bits);
            for (int row = 0; row < height; row++) {
                const unsigned char* in = source + row * stride;
                unsigned char* out = &picture.rgb[static_cast<size_t>(row) * width * 3];
                for (int x = 0; x < width; x++, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
            done = true;
        }
        SelectObject(memoryDc, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memoryDc)
        DeleteDC(memoryDc);
    ReleaseDC(target, windowDc);
    return done;
}

} // namespace test
} // namespace vitrel
