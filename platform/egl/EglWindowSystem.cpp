#include "platform/egl/EglWindowSystem.h"

#include <EGL/egl.h>

namespace vitrel {
namespace platform {
namespace egl {

void* currentContext()
{
    EGLContext context = eglGetCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

void* getProcAddress(const char* name)
{
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

const char* displayExtensions()
{
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    return eglQueryString(display, EGL_EXTENSIONS);
}

} // namespace egl
} // namespace platform
} // namespace vitrel
