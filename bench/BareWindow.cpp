// The smallest GLUT program with a window like the demonstration's: a 500 x 500
// double-buffered window that clears and swaps on every idle call. It is the yardstick for
// the demonstration's time to its first frame. With the argument "teapot" it also draws the
// demonstration's first solid with depth testing, to tell the GL's cost of a first drawing
// from the demonstration's own start-up.

#include <GL/freeglut.h>
#include <cstring>

namespace {

bool teapot = false;

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (teapot)
        glutSolidTeapot(1.0);
    glutSwapBuffers();
}

void idle()
{
    glutPostRedisplay();
}

} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(500, 500);
    glutCreateWindow("bare window");
    teapot = argc > 1 && std::strcmp(argv[1], "teapot") == 0;
    if (teapot)
        glEnable(GL_DEPTH_TEST);
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glutMainLoop();
    return 0;
}
