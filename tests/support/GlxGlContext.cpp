#include "support/GlContext.h"

#include <EGL/egl.h>
#include <GL/glx.h>

namespace vitrel {
namespace test {

// On Linux the current context is EGL's or GLX's; EGL is asked first, as the framework does.

std::string windowSystemExtensions()
{
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        const char* extensions = eglQueryString(eglGetCurrentDisplay(), EGL_EXTENSIONS);
        return extensions ? extensions : "";
    }
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    int screen = -1;
    if (!display || !context || glXQueryContext(display, context, GLX_SCREEN, &screen) != Success)
        return std::string();
    const char* extensions = glXQueryExtensionsString(display, screen);
    return extensions ? extensions : "";
}

bool ContextRelease::release()
{
    if (released)
        return false;
    EGLContext eglContext = eglGetCurrentContext();
    if (eglContext != EGL_NO_CONTEXT) {
        display = eglGetCurrentDisplay();
        context = eglContext;
        egl = true;
        released = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return released;
    }
    Display* current = glXGetCurrentDisplay();
    GLXContext currentContext = glXGetCurrentContext();
    if (!current || !currentContext)
        return false;
    display = current;
    drawable = reinterpret_cast<void*>(glXGetCurrentDrawable());
    context = currentContext;
    released = glXMakeCurrent(current, None, nullptr);
    return released;
}

ContextRelease::~ContextRelease()
{
    if (!released)
        return;
    if (egl)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    else
        glXMakeCurrent(static_cast<Display*>(display), reinterpret_cast<GLXDrawable>(drawable),
                       static_cast<GLXContext>(context));
}

} // namespace test
} // namespace vitrel
