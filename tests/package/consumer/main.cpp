// A program of another project, built against the framework: it includes the umbrella header
// alone, reports the version it was built against, reads a buffer, fails to load a missing
// image with the line the framework prints caught by its own sink, loads a shader pair on a
// window's context without calling initExtensions, and has an image upload itself through its
// virtual function alone (which a static GL library must still answer).

#include <vitrel/vitrel.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char vertex[] = "void main() { gl_Position = ftransform(); }\n";
const char fragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";

// Keeps the framework's printed lines.
void keepLine(vitrel::MessageStream, const char* text, void* user)
{
    *static_cast<std::string*>(user) += text;
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("vitrel %s\n", VITREL_VERSION_STRING);

    char bytes[] = "abc";
    vitrel::Data data(bytes, 3);
    std::printf("%s %d\n", vitrel::joinPath("data", "a.txt").c_str(), data.getLength());

    std::string printed;
    vitrel::setMessageSink(keepLine, &printed);
    vitrel::Texture* texture = vitrel::loadTexture("no-such-image.tga");
    vitrel::setMessageSink(nullptr, nullptr);
    std::printf("%s, printed: %s", texture ? "loaded" : "missing", printed.c_str());
    delete texture;

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutCreateWindow("vitrel consumer");
    vitrel::Data vertexSource(const_cast<char*>(vertex), sizeof vertex - 1);
    vitrel::Data fragmentSource(const_cast<char*>(fragment), sizeof fragment - 1);
    vitrel::GlslProgram program;
    if (!program.loadShaders(&vertexSource, &fragmentSource)) {
        std::printf("load failed: %s\n%s\n", vitrel::lastError(), program.getLog().c_str());
        return 1;
    }
    std::printf("linked\n");

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    std::unique_ptr<vitrel::Texture> image(new vitrel::Texture(1, 1, 3, true));
    if (!image->upload(GL_TEXTURE_2D, false)) {
        std::printf("upload failed: %s\n", vitrel::lastError());
        return 1;
    }
    std::printf("uploaded\n");
    return 0;
}
