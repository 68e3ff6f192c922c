#include "ext/EntryPoints.h"
#include "support/TempDir.h"
#include "texture/LoaderRegistry.h"
#include "texture/Screenshot.h"
#include "texture/Texture.h"
#include "support/GlTestContext.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vitrel;

namespace {

struct Colour {
    unsigned char r, g, b;
};

struct Rect {
    int x, y, width, height;
    Colour colour;
};

void displayNothing()
{
}

// Processes window events until the window has the given size (and position, when one is
// given) or a few seconds have passed, and leaves it current; tells whether it got there.
bool settleWindow(int window, int width, int height, int x = -1, int y = -1)
{
    for (int i = 0; i < 500; i++) {
        glutMainLoopEvent();
        // Event processing may leave another window current.
        glutSetWindow(window);
        bool sized = glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height;
        // A position is asked for the window's outer corner and reported for its drawing
        // area, which lies within the window system's decorations where it draws any.
        int left = glutGet(GLUT_WINDOW_X);
        int top = glutGet(GLUT_WINDOW_Y);
        bool placed = x < 0 || (left == x && top == y) ||
                      (left == x + glutGet(GLUT_WINDOW_BORDER_WIDTH) &&
                       top == y + glutGet(GLUT_WINDOW_BORDER_HEIGHT));
        if (sized && placed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Draws a background and rectangles into the back buffer of a window of the given size with
// plain fixed-function drawing, and returns the frame as glReadPixels delivers it (RGB,
// bottom row first, tightly packed).
std::vector<unsigned char> drawFrame(int width, int height, Colour background,
                                     const std::vector<Rect>& rects)
{
    if (vitrel::glUseProgramObjectARB)
        vitrel::glUseProgramObjectARB(0);
    for (GLenum cap : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_ARB, GL_LIGHTING,
                       GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_BLEND, GL_FOG, GL_CULL_FACE})
        glDisable(cap);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Rect& rect : rects) {
        glColor3ub(rect.colour.r, rect.colour.g, rect.colour.b);
        glRecti(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    }
    glFinish();

    std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return frame;
}

// Returns the colour of pixel (x, y) of an RGB frame.
std::vector<int> pixelAt(const std::vector<unsigned char>& frame, int width, int x, int y)
{
    const unsigned char* p = frame.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

std::vector<int> bytesOf(Colour c)
{
    return {c.r, c.g, c.b};
}

// Returns the 18 header bytes a saved window of this size must start with.
std::string expectedHeader(int width, int height)
{
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = static_cast<char>(width & 0xFF);
    header[13] = static_cast<char>(width >> 8);
    header[14] = static_cast<char>(height & 0xFF);
    header[15] = static_cast<char>(height >> 8);
    header[16] = 24;
    return header;
}

// Turns an RGB frame into the bytes of a saved file's pixel data (blue, green, red).
std::string asBgr(const std::vector<unsigned char>& frame)
{
    std::string bytes(frame.begin(), frame.end());
    for (size_t i = 0; i < bytes.size(); i += 3)
        std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

// Every test here leaves the shared window as it found it: 500 by 500 at its place.
class ScreenshotGlTest : public testing::Test {
protected:
    void SetUp() override
    {
        VITREL_COMPAT_ONLY();
        window = glutGetWindow();
        // The outer corner, where placeWindow puts it back.
        x = glutGet(GLUT_WINDOW_X) - glutGet(GLUT_WINDOW_BORDER_WIDTH);
        y = glutGet(GLUT_WINDOW_Y) - glutGet(GLUT_WINDOW_BORDER_HEIGHT);
    }

    void TearDown() override
    {
        if (!vitrel::test::compatContext())
            return;
        if (cover)
            glutDestroyWindow(cover);
        EXPECT_TRUE(placeWindow(x, y, 500, 500));
    }

    // Moves and resizes the shared window and draws one blank frame, which Mesa's software
    // driver needs to take a new window size (it does so at a swap); tells whether the
    // window got there.
    bool placeWindow(int left, int top, int width, int height)
    {
        glutSetWindow(window);
        glutPositionWindow(left, top);
        glutReshapeWindow(width, height);
        bool placed = settleWindow(window, width, height, left, top);
        drawFrame(width, height, {0, 0, 0}, {});
        glutSwapBuffers();
        return placed;
    }

    int window = 0;
    int cover = 0;  // a second window laid over the shared one
    int x = 0;
    int y = 0;
    test::TempDir dir;
};

} // namespace

TEST_F(ScreenshotGlTest, RedWindowSavesBlueGreenRedBytes)
{
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), 500);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 500);
    drawFrame(500, 500, {255, 0, 0}, {});
    glutSwapBuffers();

    // The caller's pack alignment and read buffer survive the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glReadBuffer(GL_FRONT);
    std::string path = dir.path() + "/red.tga";
    ASSERT_TRUE(saveScreenshot(path.c_str()));
    GLint alignment = 0, readBuffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(readBuffer, GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);

    std::string file = test::readFile(path);
    ASSERT_EQ(file.size(), 18u + 500 * 500 * 3);
    EXPECT_EQ(file.substr(0, 18), expectedHeader(500, 500));
    EXPECT_EQ(file.substr(12, 4), std::string("\xF4\x01\xF4\x01", 4));
    std::string red;
    for (int i = 0; i < 500 * 500; i++)
        red += std::string("\x00\x00\xFF", 3);
    EXPECT_TRUE(file.substr(18) == red) << "the saved pixels are not all red";
}

TEST_F(ScreenshotGlTest, SavesWhatTheWindowShowsAndReadsBackAsTga)
{
    // Where the window system can give every pixel, they come from it; past the screen edge
    // or under another window they cannot, and the frame comes from the GL instead.
    enum Placement { onScreen, pastTheScreenEdge, underAnotherWindow };
    struct Case {
        const char* name;
        int width, height;
        Placement placement;
    };
    const Case cases[] = {
        {"500 by 500", 500, 500, onScreen},
        // 333 * 3 bytes per row is not a multiple of 4.
        {"333 by 211", 333, 211, onScreen},
        {"333 by 211 reaching past the screen edge", 333, 211, pastTheScreenEdge},
        {"500 by 500 reaching past the screen edge", 500, 500, pastTheScreenEdge},
        {"333 by 211 partly under another window", 333, 211, underAnotherWindow},
    };
    const Colour background = {20, 40, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int left = c.placement == pastTheScreenEdge ? glutGet(GLUT_SCREEN_WIDTH) - c.width / 2 : 10;
        int top = 10;
        ASSERT_TRUE(placeWindow(left, top, c.width, c.height));

        if (c.placement == underAnotherWindow) {
            glutInitWindowPosition(left + c.width / 2, top + c.height / 3);
            glutInitWindowSize(120, 90);
            cover = glutCreateWindow("cover");
            glutDisplayFunc(displayNothing);
            glutInitWindowPosition(-1, -1);
            glutInitWindowSize(500, 500);
            ASSERT_TRUE(settleWindow(cover, 120, 90));
            drawFrame(120, 90, {255, 0, 255}, {});
            glutSwapBuffers();
            glutSetWindow(window);
        }

        const std::vector<Rect> rects = {
            {0, 0, 40, 30, {255, 0, 0}},
            {c.width - 61, c.height - 17, 61, 17, {0, 255, 0}},
            {c.width / 3, c.height / 4, 101, 77, {255, 255, 255}},
            {c.width / 2, c.height / 3, 25, 25, {1, 2, 3}},
        };
        std::vector<unsigned char> frame = drawFrame(c.width, c.height, background, rects);
        // The frame holds what was drawn, so the comparison below is not between two blanks.
        EXPECT_EQ(pixelAt(frame, c.width, c.width - 1, 0), bytesOf(background));
        for (const Rect& rect : rects)
            EXPECT_EQ(pixelAt(frame, c.width, rect.x + rect.width / 2, rect.y + rect.height / 2),
                      bytesOf(rect.colour));
        glutSwapBuffers();

        std::string path = dir.path() + "/shot.tga";
        ASSERT_TRUE(saveScreenshot(path.c_str()));
        if (cover) {
            glutDestroyWindow(cover);
            cover = 0;
            glutSetWindow(window);
        }

        std::string file = test::readFile(path);
        ASSERT_EQ(file.size(), 18u + static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_EQ(file.substr(0, 18), expectedHeader(c.width, c.height));
        EXPECT_TRUE(file.substr(18) == asBgr(frame)) << "the saved pixels differ from the frame";

        std::unique_ptr<Texture> image(loadTexture(path.c_str()));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
        ASSERT_EQ(image->getNumComponents(), 3);
        EXPECT_TRUE(std::vector<unsigned char>(image->getData(),
                                               image->getData() + frame.size()) == frame)
            << "the decoded image differs from the frame";
    }
}

TEST_F(ScreenshotGlTest, ReplacesALongerFile)
{
    std::string path = dir.write("old.tga", std::string(2 * 1000 * 1000, 'x'));
    std::vector<unsigned char> frame = drawFrame(500, 500, {0, 128, 0}, {{10, 10, 50, 50, {9, 9, 9}}});
    glutSwapBuffers();
    ASSERT_TRUE(saveScreenshot(path.c_str()));
    std::string file = test::readFile(path);
    ASSERT_EQ(file.size(), 18u + 500 * 500 * 3);
    EXPECT_TRUE(file.substr(18) == asBgr(frame));
}

// A name ending in .png (in any case) gets a PNG file of the same frame.
TEST_F(ScreenshotGlTest, SavesPngWhenTheNameSaysSo)
{
    ASSERT_TRUE(placeWindow(10, 10, 333, 211));
    std::vector<unsigned char> frame =
        drawFrame(333, 211, {20, 40, 200},
                  {{0, 0, 40, 30, {255, 0, 0}}, {300, 200, 33, 11, {1, 2, 3}}});
    glutSwapBuffers();
    std::string path = dir.path() + "/shot.PNG";
    ASSERT_TRUE(saveScreenshot(path.c_str()));
    EXPECT_EQ(test::readFile(path).substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));

    std::unique_ptr<Texture> image(loadTexture(path.c_str(), "png"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 333);
    EXPECT_EQ(image->getHeight(), 211);
    ASSERT_EQ(image->getNumComponents(), 3);
    EXPECT_TRUE(std::vector<unsigned char>(image->getData(), image->getData() + frame.size()) ==
                frame)
        << "the decoded image differs from the frame";
}

TEST_F(ScreenshotGlTest, ReportsFilesItCannotOpenOrWrite)
{
    drawFrame(500, 500, {0, 0, 0}, {});
    glutSwapBuffers();
    const std::string paths[] = {
        dir.path() + "/no/such/directory/shot.tga",
        dir.path(),  // a directory
        "",
        "/dev/full",  // opens, but every write fails
    };
    for (const std::string& path : paths)
        EXPECT_FALSE(saveScreenshot(path.c_str())) << path;
    EXPECT_FALSE(saveScreenshot(nullptr));
}
