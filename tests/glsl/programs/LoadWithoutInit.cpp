// A program that uses the framework as a newcomer would: it opens a window and loads a shader
// pair without ever calling initExtensions. Before the context exists the load fails with a
// reason; once it is current the load succeeds. Exits 0 when both hold.

#include "core/Error.h"
#include "files/Data.h"
#include "glsl/GlslProgram.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>

namespace {

const char vertex[] = "void main() { gl_Position = ftransform(); }\n";
const char fragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";

} // namespace

int main(int argc, char** argv)
{
    vitrel::Data vertexSource(const_cast<char*>(vertex), sizeof vertex - 1);
    vitrel::Data fragmentSource(const_cast<char*>(fragment), sizeof fragment - 1);

    vitrel::GlslProgram early;
    if (early.loadShaders(&vertexSource, &fragmentSource)) {
        std::printf("loaded without a context\n");
        return 1;
    }
    if (std::strstr(vitrel::lastError(), "no GL context") == nullptr) {
        std::printf("unexpected reason: %s\n", vitrel::lastError());
        return 1;
    }

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutCreateWindow("load without init");
    vitrel::GlslProgram program;
    if (!program.loadShaders(&vertexSource, &fragmentSource)) {
        std::printf("load failed: %s\n%s\n", vitrel::lastError(), program.getLog().c_str());
        return 1;
    }
    program.bind();
    program.unbind();
    std::printf("linked\n");
    return 0;
}
