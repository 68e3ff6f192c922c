#include "app/Demo.h"

#include "support/ChildProcess.h"
#include "support/WindowControl.h"
#include "support/GlTestContext.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>

using namespace vitrel;

namespace {

const std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel";
const std::string demoPath = runDirectory + "/vitrel-demo";

void expectMatrix(GLenum which, const float (&expected)[16])
{
    float actual[16];
    glGetFloatv(which, actual);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

} // namespace

TEST(DemoShellGlTest, InitSetsTheFixedState)
{
    VITREL_COMPAT_ONLY();
    demo::init();
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0);
    EXPECT_EQ(clear[1], 0);
    EXPECT_EQ(clear[2], 0);
    EXPECT_EQ(clear[3], 1);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint hint = 0;
    glGetIntegerv(GL_POLYGON_SMOOTH_HINT, &hint);
    EXPECT_EQ(hint, GL_NICEST);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &hint);
    EXPECT_EQ(hint, GL_NICEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
}

TEST(DemoShellGlTest, ReshapeSetsViewportProjectionAndCamera)
{
    VITREL_COMPAT_ONLY();
    const double f = 1.0 / std::tan(std::acos(-1.0) / 6);
    struct Case { int width; int height; double aspect; };
    const Case cases[] = {{500, 500, 1.0}, {400, 200, 2.0}, {300, 0, 300.0}};
    for (const Case& c : cases) {
        demo::reshape(c.width, c.height);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        const float projection[16] = {
            float(f / c.aspect), 0, 0, 0,  0, float(f), 0, 0,
            0, 0, float(61.0 / -59.0), -1,  0, 0, float(120.0 / -59.0), 0};
        expectMatrix(GL_PROJECTION_MATRIX, projection);
    }
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // The eye at the origin looks along (1, 1, 1) with (0, 1, 0) up.
    const float r3 = float(1 / std::sqrt(3.0)), r2 = float(1 / std::sqrt(2.0)),
                r6 = float(1 / std::sqrt(6.0));
    const float side[3] = {-r2, 0, r2};
    const float up[3] = {-r6, 2 * r6, -r6};
    const float back[3] = {-r3, -r3, -r3};
    const float modelview[16] = {side[0], up[0], back[0], 0,  side[1], up[1], back[1], 0,
                                 side[2], up[2], back[2], 0,  0, 0, 0, 1};
    expectMatrix(GL_MODELVIEW_MATRIX, modelview);
    demo::reshape(500, 500);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

TEST(DemoShellGlTest, AnimateTurnsWithElapsedTime)
{
    VITREL_COMPAT_ONLY();
    demo::animate();
    int after = glutGet(GLUT_ELAPSED_TIME);
    // angle1 turns 40 degrees a second and angle2 10, both from the same clock.
    EXPECT_GT(demo::angle1, 0);
    EXPECT_LE(demo::angle1, after * 0.04f);
    EXPECT_NEAR(demo::angle1, 4 * demo::angle2, 0.05f);
}

TEST(DemoShellGlTest, QuitKeysEndTheRunningProgramWithStatusZero)
{
    VITREL_COMPAT_ONLY();
    for (const char* quit : {"q", "Q", "Escape"}) {
        bool sent = false;
        test::ChildOptions options;
        options.workingDirectory = runDirectory;
        options.whileRunning = [&](int) {
            std::string window = test::waitForWindow(demo::windowTitle);
            // Give the program time to enter its main loop before the key arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            sent = !window.empty() && test::sendKey(window, quit);
        };
        test::ChildResult result = test::runChild({demoPath}, options);
        EXPECT_TRUE(sent) << quit;
        EXPECT_FALSE(result.timedOut) << quit;
        EXPECT_EQ(result.status, 0) << quit << "\n" << result.out << result.err;
    }
}

TEST(DemoShellGlTest, MissingCubeMapExtensionEndsWithStatusOne)
{
    VITREL_COMPAT_ONLY();
    test::ChildOptions options;
    options.workingDirectory = runDirectory;
    options.env = {{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_texture_cube_map"}};
    test::ChildResult result = test::runChild({demoPath}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(test::withoutMesaWarnings(result.out), "ARB_texture_cube_map NOT supported.\n");
}
