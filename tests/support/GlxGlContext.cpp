#include "support/GlContext.h"

#include <GL/glx.h>

namespace vitrel {
namespace test {

std::string windowSystemExtensions()
{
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
    Display* current = glXGetCurrentDisplay();
    GLXContext currentContext = glXGetCurrentContext();
    if (released || !current || !currentContext)
        return false;
    display = current;
    drawable = reinterpret_cast<void*>(glXGetCurrentDrawable());
    context = currentContext;
    released = glXMakeCurrent(current, None, nullptr);
    return released;
}

ContextRelease::~ContextRelease()
{
    if (released)
        glXMakeCurrent(static_cast<Display*>(display), reinterpret_cast<GLXDrawable>(drawable),
                       static_cast<GLXContext>(context));
}

} // namespace test
} // namespace vitrel
