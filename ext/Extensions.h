#pragma once

namespace vitrel {

// Extension queries against the driver's extension strings. Each query first loads the
// extension table (initExtensions), so the first query of the process is where it loads.
// All of them need a current GL context.

// Tells whether name stands as a whole word in the GL extension string or, failing that,
// in the window-system extension string (GLX's here, WGL's on Windows).
bool isExtensionSupported(const char* name);

// Tells whether an occurrence of name in extensions ends a word: it is followed by white
// space or the end of the string. The character before an occurrence is not examined.
bool isExtensionInString(const char* name, const char* extensions);

// Returns the GL extension string as the driver gives it (null without a context). In a
// core-profile or OpenGL ES context, which have no such string, it is the names of
// glGetStringi(GL_EXTENSIONS, i) joined by single spaces, built once per context and valid
// until the string of another context is built.
const char* getGlExtensions();

// Returns the window-system extension string, or the empty text when there is none.
const char* getWglExtensions();

// Returns only when every extension in names (separated by runs of space, comma, semicolon
// or tab) is supported; otherwise prints "Error - extension NAME not supported." on
// standard error and ends the process with status 1.
void assertExtensionsSupported(const char* names);

} // namespace vitrel
