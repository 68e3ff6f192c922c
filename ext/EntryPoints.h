#pragma once

// The process-wide table of extension entry points: one function pointer per GL function
// newer than OpenGL 1.1 and per WGL extension function the framework may call, each named
// after the function it holds. Every pointer is empty until initExtensions fills it, and
// stays empty when the driver does not hand the function out. The pointers live in the
// framework's namespace so that neither the compiler nor the dynamic linker can confuse them
// with the GL library's own symbols of the same names.

#include <GL/gl.h>
#include <GL/glext.h>

#include "ext/WglTypes.h"

namespace vitrel {

#define VITREL_GL_ENTRY(type, name) extern type name;
#define VITREL_WGL_ENTRY(type, name, extension) extern type name;
#include "ext/GlEntryPoints.inc"
#include "ext/WglEntryPoints.inc"
#undef VITREL_GL_ENTRY
#undef VITREL_WGL_ENTRY

// Looks up every entry point once, on the first call of the process; later calls do
// nothing. Call it with a GL context current: what a lookup without one hands out is the
// platform's affair (GLX hands out its entry points anyway, WGL nothing), and the table is
// never looked up again.
void initExtensions();

// Looks up the window-system entry points; false when the window-system extension string
// cannot be had. Called by initExtensions, which ignores the result.
bool initWglExtensions();

// Returns the driver's address of the named entry point, or null.
void* getProcAddress(const char* name);

} // namespace vitrel
