// A program of another project, built against the installed framework, that makes a modern
// context itself as a newcomer would: a 4.5 core-profile debug context with GLUT ("glut-core"),
// a core context on EGL's surfaceless platform ("egl-core") or an OpenGL ES 3.2 context there
// ("egl-es"). It asks for extensions, makes a mipmapped texture from a TGA file, a greyscale
// one, a DXT1 one and a cube map, samples the greyscale one through a shader into a
// framebuffer object, and links a GLSL pair; every GL error the debug output reports is
// counted. Prints "KIND: ok" when all of it holds, the first thing that failed otherwise.
// Run as: modern-consumer KIND DATA_DIR (DATA_DIR holding gradient-dxt1.dds).

#include <vitrel/vitrel.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int glErrors = 0;

void APIENTRY countErrors(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                          const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR) {
        glErrors++;
        std::fprintf(stderr, "GL error: %s\n", message);
    }
}

// Makes a surfaceless EGL context of the API and makes it current; false when it cannot.
bool makeEglContext(bool es)
{
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                 EGL_DEFAULT_DISPLAY, nullptr)
                                    : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return false;
    eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    // No surface type: the context is made current without any surface.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return false;
    // ES has no profiles: its list ends before the profile mask.
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, es ? 3 : 4, EGL_CONTEXT_MINOR_VERSION, es ? 2 : 5,
        EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
        es ? EGL_NONE : EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    return context != EGL_NO_CONTEXT &&
           eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

void makeGlutContext(int& argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitContextVersion(4, 5);
    glutInitContextProfile(GLUT_CORE_PROFILE);
    glutInitContextFlags(GLUT_DEBUG);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutCreateWindow("vitrel modern consumer");
}

// A bottom-left 24-bit TGA of 8 x 8 pixels, grey when r == g == b.
std::string tga(unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0};
    std::string bytes(reinterpret_cast<char*>(header), sizeof header);
    for (int i = 0; i < 64; i++)
        bytes += std::string{char(b), char(g), char(r)};
    return bytes;
}

bool writeFile(const std::string& name, const std::string& bytes)
{
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Tells whether the bound 2D texture has levels down to 1 x 1.
bool fullChain(int size)
{
    int last = 0;
    while ((size >> last) > 1)
        last++;
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, last, GL_TEXTURE_WIDTH, &width);
    return width == 1;
}

std::string header(bool es)
{
    return es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
}

// Samples texture's centre through a shader into a 1 x 1 framebuffer object; RGBA.
bool sampleCentre(GLuint texture, bool es, unsigned char rgba[4])
{
    std::string vertex = header(es) +
        "void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0,"
        " gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n";
    std::string fragment = header(es) +
        "uniform sampler2D image; out vec4 colour;\n"
        "void main() { colour = texture(image, vec2(0.5)); }\n";
    vitrel::Data vertexData(&vertex[0], int(vertex.size()));
    vitrel::Data fragmentData(&fragment[0], int(fragment.size()));
    vitrel::GlslProgram program;
    if (!program.loadShaders(&vertexData, &fragmentData))
        return false;
    GLuint framebuffer = 0, colour = 0, vertexArray = 0;
    vitrel::glGenRenderbuffers(1, &colour);
    vitrel::glBindRenderbuffer(GL_RENDERBUFFER, colour);
    vitrel::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
    vitrel::glGenFramebuffers(1, &framebuffer);
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    vitrel::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colour);
    vitrel::glGenVertexArrays(1, &vertexArray);
    vitrel::glBindVertexArray(vertexArray);
    glViewport(0, 0, 1, 1);
    program.bind();
    program.setTexture("image", 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    program.unbind();
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Runs every check in the current context; returns what failed, or null.
const char* check(bool es, const std::string& data)
{
    if (!vitrel::isExtensionSupported("GL_KHR_debug") ||
        vitrel::isExtensionSupported("GL_VITREL_no_such_extension") ||
        !vitrel::isExtensionSupported("GL_EXT_texture_compression_s3tc"))
        return "extension answers";
    if (!writeFile("modern-rgb.tga", tga(200, 100, 50)) || !writeFile("modern-grey.tga", tga(90, 90, 90)))
        return "writing the TGA files";
    if (!vitrel::createTexture2D(true, "modern-rgb.tga") || !fullChain(8))
        return "a complete mipmapped texture from a TGA file";
    GLuint grey = vitrel::createTexture2D(true, "modern-grey.tga");
    if (!grey || !fullChain(8))
        return "a greyscale texture";
    GLuint dxt1 = vitrel::createTexture2D(true, (data + "/gradient-dxt1.dds").c_str());
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    if (!dxt1 || internal != GL_COMPRESSED_RGB_S3TC_DXT1_EXT || !fullChain(16))
        return "a DXT1 texture";
    const char* faces[6] = {"modern-rgb.tga", "modern-grey.tga", "modern-rgb.tga",
                            "modern-grey.tga", "modern-rgb.tga", "modern-grey.tga"};
    if (!vitrel::createCubeMap(true, faces))
        return "a cube map";
    unsigned char rgba[4] = {};
    if (!sampleCentre(grey, es, rgba))
        return "a linked GLSL pair";
    if (rgba[0] != 90 || rgba[1] != 90 || rgba[2] != 90 || rgba[3] != 255)
        return "greyscale sampling as luminance";
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: modern-consumer glut-core|egl-core|egl-es DATA_DIR\n");
        return 2;
    }
    const std::string kind = argv[1];
    const bool es = kind == "egl-es";
    if (kind == "glut-core") {
        makeGlutContext(argc, argv);
    } else if (!makeEglContext(es)) {
        std::printf("%s: no context\n", kind.c_str());
        return 1;
    }
    vitrel::initExtensions();
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    vitrel::glDebugMessageCallback(countErrors, nullptr);
    const char* failed = check(es, argv[argc - 1]);
    if (failed) {
        std::printf("%s: %s failed (%s)\n", kind.c_str(), failed, vitrel::lastError());
        return 1;
    }
    if (glErrors) {
        std::printf("%s: %d GL errors\n", kind.c_str(), glErrors);
        return 1;
    }
    std::printf("%s: ok\n", kind.c_str());
    return 0;
}
