#pragma once

// The process-wide table of extension entry points: one function pointer per GL function
// newer than OpenGL 1.1 and per WGL extension function the framework may call, each named
// after the function it holds. Every pointer is empty until initExtensions fills it, and
// stays empty when the driver does not hand the function out. The pointers live in the
// framework's namespace so that neither the compiler nor the dynamic linker can confuse them
// with the GL library's own symbols of the same names.

#include <GL/gl.h>
#include <GL/glext.h>

#include "WglTypes.h"

namespace vitrel {

#define VITREL_GL_ENTRY(type, name) extern type name;
#define VITREL_WGL_ENTRY(type, name, extension) extern type name;
#include "GlEntryPoints.inc"
#include "WglEntryPoints.inc"
#undef VITREL_GL_ENTRY
#undef VITREL_WGL_ENTRY

// Looks up every entry point once, on the first call of the process; later calls do
// nothing. Call it with a GL context current: what a lookup without one hands out is the
// platform's affair (GLX hands out its entry points anyway, WGL nothing), and the table is
// never looked up again.
void initExtensions();

// Makes sure the table is loaded before the framework calls through it: loads it when a GL
// context is current and it is not loaded yet, as initExtensions does; once loaded, costs a
// flag test. Without a current context the table stays as it is (a later call loads it) and
// false is returned, with the reason in lastError(). Every framework function that calls an
// entry point of the table calls this first; a program calling entry points itself calls
// initExtensions (or any extension query) once its context is current.
bool ensureEntryPoints();

// Looks up the window-system entry points; false when the window-system extension string
// cannot be had. Called by initExtensions, which ignores the result.
bool initWglExtensions();

// Returns the driver's address of the named entry point, or null.
void* getProcAddress(const char* name);

} // namespace vitrel
