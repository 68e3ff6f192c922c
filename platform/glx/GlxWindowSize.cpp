#include "platform/Platform.h"

#include <GL/freeglut.h>

namespace vitrel {
namespace platform {

// The window is GLUT's, whichever window system holds its context.
bool windowSize(int& width, int& height)
{
    if (!glutGet(GLUT_INIT_STATE))
        return false;
    width = glutGet(GLUT_WINDOW_WIDTH);
    height = glutGet(GLUT_WINDOW_HEIGHT);
    return true;
}

} // namespace platform
} // namespace vitrel
