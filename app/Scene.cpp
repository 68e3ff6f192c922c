// What every rendition of the demonstration shares, with no windowing toolkit: its fixed
// values and state, the shader pair and environment, the modern contexts' frame and the keys.

#include "app/Demo.h"

#include "ext/EntryPoints.h"
#include "texture/TextureCreation.h"

#include <cstdio>

namespace vitrel {
namespace demo {

const int windowWidth = 500;
const int windowHeight = 500;
const char* const windowTitle = "OpenGL Vitrel example (using formula 4)";
const int solidCount = 9;
const char* const vertexShaderFile = "vitrel-5.vsh";
const char* const fragmentShaderFile = "vitrel-5.fsh";
const char* const coreVertexShaderFile = "vitrel-5-core.vsh";
const char* const coreFragmentShaderFile = "vitrel-5-core.fsh";
const char* const esVertexShaderFile = "vitrel-5-es.vsh";
const char* const esFragmentShaderFile = "vitrel-5-es.fsh";
const int usageStatus = 3;
const char* const cubeMapFaces[6] = {
    "../../Textures/Cubemaps/cm_left.tga",   "../../Textures/Cubemaps/cm_right.tga",
    "../../Textures/Cubemaps/cm_top.tga",    "../../Textures/Cubemaps/cm_bottom.tga",
    "../../Textures/Cubemaps/cm_back.tga",   "../../Textures/Cubemaps/cm_front.tga",
};

GlslProgram shaderProgram;
GLuint cubeMap = 0;
float angle1 = 0;
float angle2 = 0;
int solid = 0;
Options options;
ModernScene modernScene;
int viewWidth = windowWidth;
int viewHeight = windowHeight;

int loadProgramAndEnvironment(const char* vertexFile, const char* fragmentFile)
{
    if (!GlslProgram::isSupported()) {
        std::printf("GLSL not supported.\n");
        return 1;
    }
    if (!shaderProgram.loadShaders(vertexFile, fragmentFile)) {
        std::printf("Error loading shaders:\n%s\n", shaderProgram.getLog().c_str());
        return 2;
    }
    // A face that cannot be loaded is not fatal: the solid is then drawn with no cube map.
    cubeMap = createCubeMap(true, cubeMapFaces);
    return 0;
}

int prepareModern()
{
    // Cube maps and GLSL are part of every core and ES version asked for; vertex arrays too,
    // which only the driver's table can confirm.
    initExtensions();
    initModern();
    bool es = options.gl == GlMode::es;
    int status = loadProgramAndEnvironment(es ? esVertexShaderFile : coreVertexShaderFile,
                                           es ? esFragmentShaderFile : coreFragmentShaderFile);
    if (status != 0)
        return status;
    if (!modernScene.create()) {
        std::printf("Vertex arrays not supported.\n");
        return 1;
    }
    return 0;
}

bool chooseSolid(unsigned char key)
{
    switch (key) {
    case 27:
    case 'q':
    case 'Q':
        return false;
    case '+':
        if (++solid > 8)
            solid = 0;
        break;
    case '-':
        if (--solid < 0)
            solid = 8;
        break;
    default:
        if (key >= '0' && key <= '8')
            solid = key - '0';
        break;
    }
    return true;
}

void setAngles(int elapsedMilliseconds)
{
    angle1 = elapsedMilliseconds * 0.04f;
    angle2 = elapsedMilliseconds * 0.01f;
}

void initModern()
{
    glClearColor(0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
}

void drawModernFrame(int width, int height)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // GL_CLAMP is gone from these contexts; clamping to the edge is what it gives a cube map
    // whose faces' borders are never sampled.
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    shaderProgram.bind();
    modernScene.draw(shaderProgram, solid, angle1, angle2, width, height);
    shaderProgram.unbind();
}

void reshapeModern(int width, int height)
{
    glViewport(0, 0, width, height);
    viewWidth = width;
    viewHeight = height;
}

} // namespace demo
} // namespace vitrel
