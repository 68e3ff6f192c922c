#pragma once

// EGL as the window system of the current context, beside GLX on Linux: the Linux platform
// layer asks here first and falls back to GLX when no EGL context is current on the thread.

namespace vitrel {
namespace platform {
namespace egl {

// Returns the calling thread's current EGL context (for the thread's bound API), or null.
void* currentContext();

// Returns the address of the named GL or EGL entry point through eglGetProcAddress, or null.
void* getProcAddress(const char* name);

// Returns the extension string of the current context's display, or null without one.
const char* displayExtensions();

} // namespace egl
} // namespace platform
} // namespace vitrel
