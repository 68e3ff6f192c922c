#pragma once

namespace vitrel {

// Saves what the current window shows under fileName, used as given without the framework's
// path handling: as an RGB PNG file when the name ends in ".png" (in any case), else as an
// uncompressed 24-bit TGA file (bottom row first, blue, green, red per pixel); an existing
// file of that name is replaced. Meant to run right after a buffer swap. Returns true when
// the whole file was written and closed; false, touching no file, when the window has no size
// the format can hold (a TGA side is at most 65535) or memory fails, and false when the file
// cannot be opened, written or closed.
//
// In a core-profile or ES context the pixels come from the framebuffer object bound for
// reading, or else from the back buffer, through glReadPixels (in ES with GL_RGBA, the format
// ES guarantees); the size saved is then the viewport's when a framebuffer object is bound
// for reading or GLUT has not been started (a context without a window).
bool saveScreenshot(const char* fileName);

} // namespace vitrel
