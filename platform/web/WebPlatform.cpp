#include "platform/Platform.h"

#include <cstdint>
#include <emscripten/html5_webgl.h>

namespace vitrel {
namespace platform {

// In a browser the GL is WebGL 2, an OpenGL ES 3.0, reached through the page's canvas: there
// is no window-system extension string and no WGL, and files live in Emscripten's file system
// (platform/posix/ serves it as it serves a POSIX one).

const char windowSystemPrefix[] = "";
// Emscripten's lookup knows only the WebGL functions it implements; any other name is null.
const bool answersEveryEntryPoint = false;

void* getGlProcAddress(const char* name)
{
    if (!name || !hasCurrentContext())
        return nullptr;
    return emscripten_webgl_get_proc_address(name);
}

const char* getWindowSystemExtensions()
{
    // A WebGL context has extensions of the GL alone; while one is current the window
    // system's string is there and empty.
    return hasCurrentContext() ? "" : nullptr;
}

bool loadWindowSystemEntryPoints()
{
    return getWindowSystemExtensions() != nullptr;
}

bool hasCurrentContext()
{
    return currentContext() != nullptr;
}

const void* currentContext()
{
    // Handles are small positive integers; 0 means that none is current.
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(context));
}

bool windowSize(int& width, int& height)
{
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    if (context <= 0)
        return false;
    return emscripten_webgl_get_drawing_buffer_size(context, &width, &height) ==
           EMSCRIPTEN_RESULT_SUCCESS;
}

bool readWindowPixels(int, int, unsigned char*)
{
    // The canvas is read through the GL (glReadPixels), never through the window system.
    return false;
}

} // namespace platform
} // namespace vitrel
