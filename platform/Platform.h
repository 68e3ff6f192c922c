#pragma once

// The seam between the portable framework and the platform it runs on. Each platform
// provides these in files named after it (platform/glx/ for the GL window system of X11,
// platform/posix/ for files; platform/wgl/ and platform/win32/ on Windows); the build picks the
// files, so portable code carries no platform conditionals. On every platform the standard
// streams carry the bytes written unchanged: the Windows layer switches them out of the C
// runtime's text mode when the process starts.

namespace vitrel {
namespace platform {

// On Linux the GL window system is GLX or EGL, whichever holds the calling thread's current
// context (platform/egl/ for EGL, decided at each call); Windows has WGL alone.

// The path separator that file names are converted towards before a file is opened: '/' on
// POSIX systems, '\\' on Windows (where '/' is taken as well).
extern const char pathSeparator;

// The prefix of the window system's extension names: "GLX_" or "WGL_". The WGL entry points
// of the extension table are loaded only where it is "WGL_".
extern const char windowSystemPrefix[];

// True where getGlProcAddress hands out an address for every name, known to the driver or not
// (GLX's stubs, which must never be called); false where an unknown name gives null (WGL).
extern const bool answersEveryEntryPoint;

// Returns the address of the named GL entry point for the current context, or null.
void* getGlProcAddress(const char* name);

// Returns the window-system extension string of the current context (GLX's, or EGL's display
// extensions for an EGL context; WGL's on Windows), or null when there is none to be had.
const char* getWindowSystemExtensions();

// Loads the window-system entry points of the extension table; false when the window-system
// extension string cannot be had. On GLX the WGL entry points stay empty.
bool loadWindowSystemEntryPoints();

// Tells whether a GL context is current on this thread. Code that may run at process end,
// after the window system has let go of the context, asks this before touching the GL.
bool hasCurrentContext();

// Returns what identifies the calling thread's current GL context (the window system's handle
// of it), or null when none is current. Facts learnt once per context are keyed on it.
const void* currentContext();

// Reads the lower-left width by height pixels of what the current window shows, as the window
// system has them, into rgb (width * height * 3 bytes): red, green and blue, bottom row first,
// the rows tightly packed. Meant to run right after a buffer swap. Returns false when the
// window system cannot give them (no window, a covered or off-screen window); the caller then
// reads the frame through the GL.
bool readWindowPixels(int width, int height, unsigned char* rgb);

} // namespace platform
} // namespace vitrel
