#include "app/Demo.h"

#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "texture/TextureCreation.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>

namespace vitrel {
namespace demo {

const int windowWidth = 500;
const int windowHeight = 500;
const char* const windowTitle = "OpenGL Vitrel example (using formula 4)";
const unsigned int displayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
const int solidCount = 9;
const char* const vertexShaderFile = "vitrel-5.vsh";
const char* const fragmentShaderFile = "vitrel-5.fsh";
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

} // namespace

int run(int argc, char** argv)
{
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

    if (!GlslProgram::isSupported()) {
        std::printf("GLSL not supported.\n");
        return 1;
    }
    if (!shaderProgram.loadShaders(vertexShaderFile, fragmentShaderFile)) {
        std::printf("Error loading shaders:\n%s\n", shaderProgram.getLog().c_str());
        return 2;
    }
    // A face that cannot be loaded is not fatal: the solid is then drawn with no cube map.
    cubeMap = createCubeMap(true, cubeMapFaces);

    glutMainLoop();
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
    angle1 = glutGet(GLUT_ELAPSED_TIME) * 0.04f;
    angle2 = glutGet(GLUT_ELAPSED_TIME) * 0.01f;
    glutPostRedisplay();
}

} // namespace demo
} // namespace vitrel
