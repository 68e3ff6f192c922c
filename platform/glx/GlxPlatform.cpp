#include "platform/Platform.h"

#include "platform/egl/EglWindowSystem.h"

#include <GL/glx.h>

namespace vitrel {
namespace platform {

const char windowSystemPrefix[] = "GLX_";
const bool answersEveryEntryPoint = true;

// On Linux a context is GLX's or EGL's, decided at run time: every question goes to EGL
// while an EGL context is current on the thread, and to GLX otherwise.

void* getGlProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    if (egl::currentContext())
        return egl::getProcAddress(name);
    // Mesa hands out a non-null stub for any name, known or not, so an empty pointer means
    // only that no context library answered at all.
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

const char* getWindowSystemExtensions()
{
    if (egl::currentContext())
        return egl::displayExtensions();
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (!display || !context)
        return nullptr;
    // The screen the current context was made for: on a display of several screens the
    // default one may offer other extensions.
    int screen = DefaultScreen(display);
    int contextScreen = 0;
    if (glXQueryContext(display, context, GLX_SCREEN, &contextScreen) == Success)
        screen = contextScreen;
    return glXQueryExtensionsString(display, screen);
}

bool loadWindowSystemEntryPoints()
{
    // GLX has no WGL entry points: they stay empty. Mesa would answer every WGL name with a
    // stub that must never be called, so none is asked for.
    return getWindowSystemExtensions() != nullptr;
}

bool hasCurrentContext()
{
    return currentContext() != nullptr;
}

const void* currentContext()
{
    if (void* context = egl::currentContext())
        return context;
    return glXGetCurrentContext();
}

} // namespace platform
} // namespace vitrel
