// The demonstration's scene of core and ES contexts drawn inside the test program's own
// context, a debug context whose every GL error fails the test: each solid into a framebuffer
// object, through the shader pair of the context's GLSL.

#include "app/Demo.h"
#include "ext/EntryPoints.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace vitrel;

namespace {

const std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel";

// Runs in the demonstration's run directory, where its relative file names lead, while it lives.
class InRunDirectory {
public:
    InRunDirectory() : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(runDirectory);
    }
    ~InRunDirectory() { std::filesystem::current_path(before); }

private:
    std::filesystem::path before;
};

TEST(ModernSceneGlTest, DrawsEverySolidWithoutAGlError)
{
    if (test::compatContext())
        GTEST_SKIP() << "the scene of core and ES contexts; this run is compat";
    demo::options.gl = test::contextKind() == test::ContextKind::eglEs ? demo::GlMode::es
                                                                        : demo::GlMode::core;
    {
        InRunDirectory inRunDirectory;
        ASSERT_EQ(demo::prepareModern(), 0) << demo::shaderProgram.getLog();
    }
    EXPECT_NE(demo::cubeMap, 0u);

    const int size = 100;
    GLuint framebuffer = 0, renderbuffers[2] = {};
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffers[1]);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, size, size);

    demo::setAngles(2000);
    for (int n = 0; n < 9; n++) {
        SCOPED_TRACE(n);
        demo::solid = n;
        demo::drawModernFrame(size, size);
        // The solid fills the middle of the picture; the corner stays background black.
        std::vector<unsigned char> pixels(size * size * 4);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const unsigned char* centre = &pixels[(size / 2 * size + size / 2) * 4];
        EXPECT_GT(centre[0] + centre[1] + centre[2], 60);
        EXPECT_EQ(pixels[0] + pixels[1] + pixels[2], 0);
    }

    demo::solid = 0;
    demo::setAngles(0);
    demo::options = demo::Options();
    demo::modernScene.destroy();
    demo::shaderProgram.clear();
    glDeleteTextures(1, &demo::cubeMap);
    demo::cubeMap = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, renderbuffers);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
}

} // namespace
