#pragma once

#include <string>

namespace vitrel {
namespace test {

// Returns the window-system extension string of the current context, asked of the window
// system without the framework: EGL's for an EGL context's display, GLX's for the context's
// own screen, WGL's for its device context; empty when there is none.
std::string windowSystemExtensions();

// Lets go of the calling thread's current GL context when asked, and makes it current again
// when the object goes. Files named for the window system implement it.
class ContextRelease {
public:
    ContextRelease() = default;
    ~ContextRelease();
    ContextRelease(const ContextRelease&) = delete;
    ContextRelease& operator=(const ContextRelease&) = delete;

    // Makes no context current; false when none was current or the window system refused.
    bool release();

private:
    void* display = nullptr;
    void* drawable = nullptr;
    void* context = nullptr;
    bool egl = false;  // an EGL context (Linux), made current again without a surface
    bool released = false;
};

} // namespace test
} // namespace vitrel
