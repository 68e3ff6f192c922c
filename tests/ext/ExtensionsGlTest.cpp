#include "ext/EntryPoints.h"
#include "ext/Extensions.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <string>

using namespace vitrel;

TEST(ExtensionsGlTest, FindsTheDriversOwnExtensions)
{
    EXPECT_TRUE(isExtensionSupported("GL_ARB_texture_cube_map"));
    EXPECT_TRUE(isExtensionSupported("GL_ARB_shader_objects"));
    EXPECT_FALSE(isExtensionSupported("GL_ARB_texture_cube"));
    EXPECT_FALSE(isExtensionSupported("GL_VITREL_no_such_extension"));
    EXPECT_STREQ(getGlExtensions(), reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

TEST(ExtensionsGlTest, SearchesTheWindowSystemStringSecond)
{
    std::string glx = getWglExtensions();
    ASSERT_FALSE(glx.empty());
    // The string of the screen the current context belongs to.
    int screen = -1;
    ASSERT_EQ(glXQueryContext(glXGetCurrentDisplay(), glXGetCurrentContext(), GLX_SCREEN, &screen),
              Success);
    EXPECT_EQ(glx, glXQueryExtensionsString(glXGetCurrentDisplay(), screen));
    std::string first = glx.substr(0, glx.find(' '));
    EXPECT_EQ(first.rfind("GLX_", 0), 0u) << first;
    EXPECT_TRUE(isExtensionSupported(first.c_str()));
}

TEST(ExtensionsGlTest, TableIsLoadedOnceWithTheDriversEntryPoints)
{
    initExtensions();
    EXPECT_NE(vitrel::glCreateShaderObjectARB, nullptr);
    EXPECT_NE(vitrel::glCompressedTexImage2DARB, nullptr);
    EXPECT_NE(vitrel::glDrawBuffers, nullptr);
    EXPECT_NE(vitrel::glActiveTextureARB, nullptr);

    // A second call performs no lookups: an entry point emptied by hand stays empty.
    auto saved = vitrel::glBlendColor;
    vitrel::glBlendColor = nullptr;
    initExtensions();
    EXPECT_EQ(vitrel::glBlendColor, nullptr);
    vitrel::glBlendColor = saved;

    // GLX has no WGL entry points; none is ever asked for.
    EXPECT_EQ(wglGetExtensionsStringARB, nullptr);
    EXPECT_EQ(wglSwapIntervalEXT, nullptr);
    EXPECT_EQ(wglChoosePixelFormatARB, nullptr);
}

TEST(ExtensionsGlTest, AssertReturnsWhenEveryNameIsPresent)
{
    assertExtensionsSupported(" GL_ARB_texture_cube_map,;GL_ARB_shader_objects ");
    assertExtensionsSupported("");
    assertExtensionsSupported(" ,;\t");
    assertExtensionsSupported(nullptr);
}

TEST(ExtensionsGlTest, AssertEndsTheProcessAtTheFirstMissingName)
{
    // The driver runs threads of its own, so the child must be a fresh process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(assertExtensionsSupported("GL_ARB_texture_cube_map GL_VITREL_missing GL_VITREL_later"),
                testing::ExitedWithCode(1),
                "^Error - extension GL_VITREL_missing not supported\\.\n$");
}
