#include "app/Demo.h"

#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "texture/TextureCreation.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vitrel {
namespace demo {

const int windowWidth = 500;
const int windowHeight = 500;
const char* const windowTitle = "OpenGL Vitrel example (using formula 4)";
const unsigned int displayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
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

namespace {

// Draws solid number n; any other number draws nothing.
void drawSolid(int n)
{
    switch (n) {
    case 0: glutSolidTeapot(1.0); break;
    case 1: glutSolidSphere(1.0, 30, 30); break;
    case 2: glutSolidCube(1.0); break;
    case 3: glutSolidCone(0.7, 1.2, 30, 30); break;
    case 4: glutSolidTorus(0.5, 1.0, 40, 40); break;
    case 5: glutSolidDodecahedron(); break;
    case 6: glutSolidOctahedron(); break;
    case 7: glutSolidTetrahedron(); break;
    case 8: glutSolidIcosahedron(); break;
    default: break;
    }
}

// Checks for GLSL, loads the shader pair and builds the environment cube map; returns the
// exit status of a failure (1, 2, after the message), 0 when the program may go on.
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

// Runs the demonstration in a window with a 3.3 core-profile context.
int runModernWindow(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(displayMode);
    glutInitWindowSize(windowWidth, windowHeight);
    glutInitContextVersion(3, 3);
    glutInitContextProfile(GLUT_CORE_PROFILE);
    glutInitContextFlags(GLUT_FORWARD_COMPATIBLE);
    glutCreateWindow(windowTitle);

    glutDisplayFunc(displayModern);
    glutReshapeFunc(reshapeModern);
    glutKeyboardFunc(key);
    glutIdleFunc(animate);

    int status = prepareModern();
    if (status != 0)
        return status;
    glutMainLoop();
    return 0;
}

} // namespace

int run(int argc, char** argv)
{
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::printf("vitrel-demo: %s\n%s", error.c_str(), usage);
        return usageStatus;
    }
    solid = options.solid;
    if (!options.headlessPicture.empty())
        return runHeadless();
    if (options.gl != GlMode::compatibility)
        return runModernWindow(argc, argv);

    glutInit(&argc, argv);
    glutInitDisplayMode(displayMode);
    glutInitWindowSize(windowWidth, windowHeight);
    glutCreateWindow(windowTitle);

    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(key);
    glutIdleFunc(animate);

    if (!isExtensionSupported("GL_ARB_texture_cube_map")) {
        std::printf("ARB_texture_cube_map NOT supported.\n");
        return 1;
    }

    init();
    initExtensions();

    int status = loadProgramAndEnvironment(vertexShaderFile, fragmentShaderFile);
    if (status != 0)
        return status;
    glutMainLoop();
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

void init()
{
    glClearColor(0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cubeMap);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP);

    glPushMatrix();
    glTranslatef(2, 2, 2);
    glRotatef(angle1, 1, 1, 0);
    glRotatef(angle2, 0, 1, 1);
    shaderProgram.bind();
    drawSolid(solid);
    shaderProgram.unbind();
    glPopMatrix();

    glutSwapBuffers();
}

void reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, static_cast<double>(width) / (height != 0 ? height : 1), 1, 60);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, 5, 5, 5, 0, 1, 0);
}

void key(unsigned char key, int, int)
{
    switch (key) {
    case 27:
    case 'q':
    case 'Q':
        std::exit(0);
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
}

void animate()
{
    if (options.fixedTime) {
        setAngles(options.timeMilliseconds);
    } else {
        angle1 = glutGet(GLUT_ELAPSED_TIME) * 0.04f;
        angle2 = glutGet(GLUT_ELAPSED_TIME) * 0.01f;
    }
    glutPostRedisplay();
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

void displayModern()
{
    drawModernFrame(viewWidth, viewHeight);
    glutSwapBuffers();
}

void reshapeModern(int width, int height)
{
    glViewport(0, 0, width, height);
    viewWidth = width;
    viewHeight = height;
}

} // namespace demo
} // namespace vitrel
