// The smallest GLUT program with a window like the demonstration's: a 500 x 500
// double-buffered window that clears and swaps on every idle call. It is the yardstick for
// the demonstration's time to its first frame. With the argument "teapot" it also draws the
// demonstration's first solid with depth testing, to tell the GL's cost of a first drawing
// from the demonstration's own start-up. With "allocate" it allocates and frees one block
// per frame, the control case that shows the allocation count finds a program's own blocks.

#include <GL/freeglut.h>
#include <cstdlib>
#include <cstring>

namespace {

bool teapot = false;
bool allocate = false;
void* volatile lastBlock = nullptr;

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (teapot)
        glutSolidTeapot(1.0);
    if (allocate) {
        lastBlock = std::malloc(64);
        std::free(lastBlock);
    }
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
    allocate = argc > 1 && std::strcmp(argv[1], "allocate") == 0;
    if (teapot)
        glEnable(GL_DEPTH_TEST);
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glutMainLoop();
    return 0;
}
