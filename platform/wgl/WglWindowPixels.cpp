// Reading what a WGL window shows.
//
// The window system holds the pixels a window shows, so they are asked of it: the window's
// device context is copied into a bitmap of our own. Reading the GL's front buffer instead is
// not reliable after a swap: under Wine on Mesa's software driver the front buffer of a
// double-buffered window is a private copy that still holds black, as under X (see the GLX
// layer), while the window shows the frame. The window system gives a window's own pixels only
// where it is on the screen and uncovered; elsewhere (and with no window behind the context,
// or a failed copy) the frame is read through the GL from the back buffer of a double-buffered
// window, where the driver keeps the frame after the swap, else from the front buffer.

#include "platform/Platform.h"

#include <windows.h>
#include <GL/gl.h>

namespace vitrel {
namespace platform {

namespace {

// Tells whether the screen rectangle lies on the screen and under no visible top-level window
// stacked above the window's own. Without a compositing window manager (under Wine, or on
// Windows with composition off) only such pixels are the window's own.
bool isShownWhole(HWND window, const RECT& area)
{
    RECT screen;
    screen.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    screen.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (area.left < screen.left || area.top < screen.top || area.right > screen.right ||
        area.bottom > screen.bottom)
        return false;
    HWND top = GetAncestor(window, GA_ROOT);
    for (HWND above = GetWindow(top, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT other;
        RECT overlap;
        if (IsWindowVisible(above) && !IsIconic(above) && GetWindowRect(above, &other) &&
            IntersectRect(&overlap, &other, &area))
            return false;
    }
    return true;
}

// Copies the lower-left width by height pixels of the window's client area into rgb, bottom
// row first; false when the window system cannot give all of them.
bool readFromWindowSystem(HWND window, int width, int height, unsigned char* rgb)
{
    RECT client;
    if (!GetClientRect(window, &client) || client.right - client.left < width ||
        client.bottom - client.top < height)
        return false;
    POINT corner = {0, client.bottom - height};
    if (!ClientToScreen(window, &corner))
        return false;
    RECT area = {corner.x, corner.y, corner.x + width, corner.y + height};
    if (!isShownWhole(window, area))
        return false;
    HDC windowDc = GetDC(window);
    if (!windowDc)
        return false;
    bool done = false;
    HDC memoryDc = CreateCompatibleDC(windowDc);
    // A bottom-up DIB of 24 bits: rows bottom first, blue-green-red, each padded to 4 bytes.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap =
        memoryDc ? CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        int top = (client.bottom - client.top) - height;
        if (BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, top, SRCCOPY)) {
            GdiFlush();
            size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
            const auto* source = static_cast<const unsigned char*>(bits);
            for (int row = 0; row < height; row++) {
                const unsigned char* in = source + row * stride;
                unsigned char* out = rgb + static_cast<size_t>(row) * width * 3;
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
    ReleaseDC(window, windowDc);
    return done;
}

} // namespace

bool readWindowPixels(int width, int height, unsigned char* rgb)
{
    if (width < 1 || height < 1 || !rgb)
        return false;
    HDC contextDc = wglGetCurrentDC();
    HWND window = contextDc ? WindowFromDC(contextDc) : nullptr;
    // Everything the GL was asked to draw reaches the window before it is read.
    glFinish();
    return window && readFromWindowSystem(window, width, height, rgb);
}

} // namespace platform
} // namespace vitrel
