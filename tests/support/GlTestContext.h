#pragma once

// The kind of context the GL test program runs in, chosen by VITREL_GL_CONTEXT when it
// starts: "compat" (the default: a GLUT window's compatibility context), "core" (a GLUT window
// with a 3.3 core-profile context), "egl-core" (a core context on EGL's surfaceless platform,
// no display server) or "egl-es" (OpenGL ES 3.2 there). Every kind is a debug context whose
// GL errors fail the running test, unless a test says it provokes them (AllowGlErrors).

#include <gtest/gtest.h>

namespace vitrel {
namespace test {

enum class ContextKind { compat, core, eglCore, eglEs };

// The kind this process runs in.
ContextKind contextKind();

// Its name as VITREL_GL_CONTEXT spells it.
const char* contextKindName();

// Tells whether the process runs in today's compatibility context, where the framework
// makes the calls of GL 1.x and 2.x (fixed function, GLU, the ARB shader objects).
inline bool compatContext()
{
    return contextKind() == ContextKind::compat;
}

// Tells whether the process has a GLUT window (the two kinds on a display server).
inline bool hasWindow()
{
    return contextKind() == ContextKind::compat || contextKind() == ContextKind::core;
}

// While one lives, GL errors reported through the debug output are expected and do not fail
// the test: for tests that provoke the GL's refusal on purpose.
class AllowGlErrors {
public:
    AllowGlErrors();
    ~AllowGlErrors();
    AllowGlErrors(const AllowGlErrors&) = delete;
    AllowGlErrors& operator=(const AllowGlErrors&) = delete;
};

// Tells whether errors are allowed at the moment (an AllowGlErrors lives).
bool glErrorsAllowed();

} // namespace test
} // namespace vitrel

// Skips the running test outside the compatibility context, with the reason: what it checks
// (call sequences, GLU, fixed function, GL 1.x formats) belongs to that context alone.
#define VITREL_COMPAT_ONLY()                                                                 \
    do {                                                                                     \
        if (!vitrel::test::compatContext())                                                  \
            GTEST_SKIP() << "checks the calls of a compatibility context; this run is "      \
                         << vitrel::test::contextKindName();                                 \
    } while (false)

// Skips the running test where there is no GLUT window (the EGL kinds), with the reason.
#define VITREL_WINDOW_ONLY()                                                                 \
    do {                                                                                     \
        if (!vitrel::test::hasWindow())                                                      \
            GTEST_SKIP() << "needs a GLUT window; this run is "                              \
                         << vitrel::test::contextKindName();                                 \
    } while (false)
