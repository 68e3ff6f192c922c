#pragma once

// The GL window-system half of the platform seam, which only the framework's GL library
// (vitrel-gl) uses. Each window system provides it in a folder named after it (platform/glx/
// for X11 with platform/egl/ beside it for EGL, platform/wgl/ on Windows); the build picks the
// folders, so portable code carries no platform conditionals. The file half (File.h,
// OutputFile.h, Memory.h, ...) belongs to the GL-free library.

namespace vitrel {
namespace platform {

// On Linux the GL window system is GLX or EGL, whichever holds the calling thread's current
// context (platform/egl/ for EGL, decided at each call); Windows has WGL alone.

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

// Tells the size in pixels of the window the calling thread's frames go to: GLUT's current
// window where GLUT has been started (Linux, Windows), the drawing buffer of the current
// context's canvas on the web. False, leaving both as they were, where there is no such window
// (GLUT not started, a context without a window).
bool windowSize(int& width, int& height);

// Reads the lower-left width by height pixels of what the current window shows, as the window
// system has them, into rgb (width * height * 3 bytes): red, green and blue, bottom row first,
// the rows tightly packed. Meant to run right after a buffer swap. Returns false when the
// window system cannot give them (no window, a covered or off-screen window); the caller then
// reads the frame through the GL.
bool readWindowPixels(int width, int height, unsigned char* rgb);

} // namespace platform
} // namespace vitrel
