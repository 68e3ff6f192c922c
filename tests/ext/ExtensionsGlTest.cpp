#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "platform/Platform.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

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
    std::string windowSystem = getWglExtensions();
    ASSERT_FALSE(windowSystem.empty());
    // The string of the current context's own screen or device context, asked of the window
    // system directly.
    EXPECT_EQ(windowSystem, test::windowSystemExtensions());
    std::string first = windowSystem.substr(0, windowSystem.find(' '));
    EXPECT_EQ(first.rfind(platform::windowSystemPrefix, 0), 0u) << first;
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

    // The WGL entry points are loaded on WGL alone, each group when the WGL string names its
    // extension; GLX has none, and none is ever asked for.
    const bool wgl = std::string(platform::windowSystemPrefix) == "WGL_";
    const std::string extensions = getWglExtensions();
    auto named = [&](const char* extension) {
        return wgl && extensions.find(extension) != std::string::npos;
    };
    EXPECT_EQ(wglGetExtensionsStringARB != nullptr, wgl);
    EXPECT_EQ(wglSwapIntervalEXT != nullptr, named("WGL_EXT_swap_control"));
    EXPECT_EQ(wglGetSwapIntervalEXT != nullptr, named("WGL_EXT_swap_control"));
    EXPECT_EQ(wglChoosePixelFormatARB != nullptr, named("WGL_ARB_pixel_format"));
    EXPECT_EQ(wglCreatePbufferARB != nullptr, named("WGL_ARB_pbuffer"));
    EXPECT_EQ(wglBindTexImageARB != nullptr, named("WGL_ARB_render_texture"));
}

// GLX hands out a stub for any name; WGL gives null for a name it does not know, and the GL
// 1.1 functions, which WGL does not hand out, come from the GL library itself.
TEST(ExtensionsGlTest, LooksUpNamesAsThePlatformAnswersThem)
{
    EXPECT_EQ(getProcAddress("glVitrelNoSuchFunction") != nullptr,
              platform::answersEveryEntryPoint);
    EXPECT_NE(getProcAddress("glBindTexture"), nullptr);
    EXPECT_NE(getProcAddress("glCreateShaderObjectARB"), nullptr);
    EXPECT_EQ(getProcAddress(nullptr), nullptr);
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
