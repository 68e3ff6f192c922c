#include "support/GlContext.h"

#include <windows.h>

namespace vitrel {
namespace test {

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
