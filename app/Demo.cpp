#include "app/Demo.h"

#include "ext/EntryPoints.h"
#include "ext/Extensions.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vitrel {
namespace demo {

const unsigned int displayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;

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
    if (!chooseSolid(key))
        std::exit(0);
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

void displayModern()
{
    drawModernFrame(viewWidth, viewHeight);
    glutSwapBuffers();
}

} // namespace demo
} // namespace vitrel
