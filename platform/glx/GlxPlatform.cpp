#include "platform/Platform.h"

#include <GL/glx.h>

namespace vitrel {
namespace platform {

void* getGlProcAddress(const char* name)
{
    // Mesa hands out a non-null stub for any name, known or not, so an empty pointer means
    // only that no context library answered at all.
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

const char* getWindowSystemExtensions()
{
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
    return glXGetCurrentContext() != nullptr;
}

} // namespace platform
} // namespace vitrel
