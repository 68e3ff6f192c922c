#include "support/GlContext.h"

#include <windows.h>

namespace vitrel {
namespace test {

std::string windowSystemExtensions()
{
    using GetExtensionsString = const char*(WINAPI*)(HDC);
    auto get = reinterpret_cast<GetExtensionsString>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringARB")));
    HDC dc = wglGetCurrentDC();
    const char* extensions = get && dc ? get(dc) : nullptr;
    return extensions ? extensions : "";
}

bool ContextRelease::release()
{
    HGLRC current = wglGetCurrentContext();
    if (released || !current)
        return false;
    drawable = wglGetCurrentDC();
    context = current;
    released = wglMakeCurrent(nullptr, nullptr);
    return released;
}

ContextRelease::~ContextRelease()
{
    if (released)
        wglMakeCurrent(static_cast<HDC>(drawable), static_cast<HGLRC>(context));
}

} // namespace test
} // namespace vitrel
