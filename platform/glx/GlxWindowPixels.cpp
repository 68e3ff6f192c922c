// Reading what a GLX window shows.
//
// Under X the pixels a window shows belong to the X server. With Mesa's software driver the
// GL's front buffer of a double-buffered window is only a private copy that front-buffer
// drawing updates: after a swap it still holds black (or whatever was last drawn into it),
// while the swap has copied the back buffer into the window and left the frame in the back
// buffer. So the window's own pixels are asked of the X server, which holds what is really
// shown; when the server cannot give all of them (the window is not viewable, reaches past
// the screen, is covered by another window, or its visual is not true colour) the frame is
// read from the back buffer instead, where the driver keeps it after the swap. That is the
// usual case for a window placed without a window manager, which freeglut puts at (-1, -1),
// one pixel past the screen's corner. The back buffer misses drawing done straight into the
// front buffer, and the driver empties it at the first swap after the window's size changed.

#include "platform/Platform.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vitrel {
namespace platform {

namespace {

// Set by the error handler below while an X read is under way. The only mutable state of
// this file; X reports errors through a process-wide callback, so the flag has to be here.
bool xRequestFailed = false;

// Records an X error instead of letting the default handler end the process.
int recordXError(Display*, XErrorEvent*)
{
    xRequestFailed = true;
    return 0;
}

// Gives the position of the lowest set bit of mask and the largest value the mask holds
// once shifted down.
void maskShape(unsigned long mask, int& shift, unsigned long& maximum)
{
    shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    maximum = mask;
}

// Returns one colour channel of an X pixel scaled to 0 ... 255.
unsigned char channel(unsigned long pixel, int shift, unsigned long maximum)
{
    if (maximum == 0)
        return 0;
    unsigned long value = (pixel >> shift) & maximum;
    return static_cast<unsigned char>(maximum == 255 ? value : value * 255 / maximum);
}

// Tells whether the rectangle (x, y, width, height), in root coordinates, of window lies
// under a viewable top-level window stacked above the window's own top-level window.
bool isCovered(Display* display, Window window, Window root, int x, int y, int width,
               int height)
{
    // Climb to the window's ancestor that is a child of the root (a window manager's frame,
    // or the window itself).
    Window top = window;
    for (;;) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &rootReturn, &parent, &children, &count))
            return true;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }

    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return true;
    // The children come bottom first; every window after ours is stacked above it.
    bool covered = false;
    bool above = false;
    for (unsigned int i = 0; i < count && !covered; i++) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        XWindowAttributes other;
        // Input-only windows show no pixels of their own.
        if (!above || !XGetWindowAttributes(display, children[i], &other) ||
            other.map_state != IsViewable || other.c_class == InputOnly)
            continue;
        int otherRight = other.x + other.width + 2 * other.border_width;
        int otherBottom = other.y + other.height + 2 * other.border_width;
        covered = other.x < x + width && x < otherRight && other.y < y + height && y < otherBottom;
    }
    if (children)
        XFree(children);
    return covered;
}

// Reads the pixels from the X server; false when it cannot give every one of them.
bool readFromWindowSystem(Display* display, GLXDrawable drawable, int width, int height,
                          unsigned char* rgb)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, drawable, &attributes) || xRequestFailed)
        return false;
    if (attributes.map_state != IsViewable || attributes.visual->c_class != TrueColor ||
        width > attributes.width || height > attributes.height)
        return false;

    // The GL's lower-left corner is the window's bottom edge; the read must lie on screen
    // and under no other window.
    int top = attributes.height - height;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, drawable, attributes.root, 0, top, &rootX, &rootY,
                               &child) || xRequestFailed)
        return false;
    Screen* screen = attributes.screen;
    if (rootX < 0 || rootY < 0 || rootX + width > WidthOfScreen(screen) ||
        rootY + height > HeightOfScreen(screen))
        return false;
    if (isCovered(display, drawable, attributes.root, rootX, rootY, width, height) ||
        xRequestFailed)
        return false;

    XImage* image = XGetImage(display, drawable, 0, top, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || xRequestFailed) {
        if (image)
            XDestroyImage(image);
        return false;
    }

    int redShift, greenShift, blueShift;
    unsigned long redMax, greenMax, blueMax;
    maskShape(attributes.visual->red_mask, redShift, redMax);
    maskShape(attributes.visual->green_mask, greenShift, greenMax);
    maskShape(attributes.visual->blue_mask, blueShift, blueMax);
    // The X image runs top row first; the GL's order is bottom row first.
    for (int row = 0; row < height; row++) {
        int imageRow = height - 1 - row;
        unsigned char* out = rgb + static_cast<size_t>(row) * width * 3;
        for (int x = 0; x < width; x++, out += 3) {
            unsigned long pixel = XGetPixel(image, x, imageRow);
            out[0] = channel(pixel, redShift, redMax);
            out[1] = channel(pixel, greenShift, greenMax);
            out[2] = channel(pixel, blueShift, blueMax);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace

bool readWindowPixels(int width, int height, unsigned char* rgb)
{
    if (width < 1 || height < 1 || !rgb)
        return false;
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    bool done = false;
    if (display && drawable) {
        // Everything the GL was asked to draw reaches the window before the X server reads it.
        glXWaitGL();
        XSync(display, False);
        xRequestFailed = false;
        XErrorHandler previous = XSetErrorHandler(recordXError);
        done = readFromWindowSystem(display, drawable, width, height, rgb);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    return done;
}

} // namespace platform
} // namespace vitrel
