// Runs every GL test in one process against one window and its context, on the real
// driver. The window is created before the first test and lives until the process ends.

#include "ext/EntryPoints.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

namespace {

void displayNothing()
{
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(500, 500);
    glutCreateWindow("vitrel GL tests");
    glutDisplayFunc(displayNothing);
    vitrel::initExtensions();
    return RUN_ALL_TESTS();
}
