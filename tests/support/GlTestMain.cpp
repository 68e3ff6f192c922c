// Runs every GL test in one process against one context, on the real driver: the context kind
// that VITREL_GL_CONTEXT names (support/GlTestContext.h). The GLUT kinds open one window,
// created before the first test and kept until the process ends; the EGL kinds make a
// surfaceless context and need no display server. Each is a debug context whose GL errors
// fail the test that caused them.

#include "ext/EntryPoints.h"
#include "platform/HeadlessContext.h"
#include "support/GlTestContext.h"

#include "core/Error.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

void displayNothing()
{
}

// Fails the running test on every GL error the debug output reports, unless the test allows
// them; other messages are ignored, and so are the shader compiler's (a shader that does not
// compile is a result the framework reports, not an error of a GL call).
void APIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei,
                             const GLchar* message, const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER ||
        vitrel::test::glErrorsAllowed())
        return;
    ADD_FAILURE() << "GL error reported by the debug output: " << message;
}

// Turns on synchronous debug output with the callback above; false when the context has no
// KHR_debug.
bool watchGlErrors()
{
    if (!vitrel::glDebugMessageCallback)
        return false;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    vitrel::glDebugMessageCallback(onDebugMessage, nullptr);
    return glGetError() == GL_NO_ERROR;
}

// Opens the GLUT window of the compat and core kinds, asking for a debug context (a 3.3
// forward-compatible core profile for core).
void openWindow(int& argc, char** argv)
{
    glutInit(&argc, argv);
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::core) {
        glutInitContextVersion(3, 3);
        glutInitContextProfile(GLUT_CORE_PROFILE);
        glutInitContextFlags(GLUT_DEBUG | GLUT_FORWARD_COMPATIBLE);
    } else {
        glutInitContextFlags(GLUT_DEBUG);
    }
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(500, 500);
    glutCreateWindow("vitrel GL tests");
    glutDisplayFunc(displayNothing);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vitrel::platform::HeadlessContext headless;
    if (vitrel::test::hasWindow()) {
        openWindow(argc, argv);
    } else {
        vitrel::platform::HeadlessContextRequest request;
        if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs) {
            request.api = vitrel::platform::HeadlessApi::es;
            request.majorVersion = 3;
            request.minorVersion = 2;
        } else {
            request.api = vitrel::platform::HeadlessApi::glCore;
            request.majorVersion = 3;
            request.minorVersion = 3;
            request.forwardCompatible = true;
        }
        if (!headless.create(request)) {
            std::fprintf(stderr, "No %s context: %s\n", vitrel::test::contextKindName(),
                         vitrel::lastError());
            return 1;
        }
    }
    vitrel::initExtensions();
    if (!watchGlErrors()) {
        std::fprintf(stderr, "The %s context has no debug output\n",
                     vitrel::test::contextKindName());
        return 1;
    }
    std::printf("GL test context: %s, %s\n", vitrel::test::contextKindName(),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    return RUN_ALL_TESTS();
}
