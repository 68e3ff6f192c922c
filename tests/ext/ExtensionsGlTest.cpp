#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "platform/Platform.h"
#include "support/GlContext.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <string>

using namespace vitrel;

TEST(ExtensionsGlTest, FindsTheDriversOwnExtensions)
{
    VITREL_COMPAT_ONLY();
    EXPECT_TRUE(isExtensionSupported("GL_ARB_texture_cube_map"));
    EXPECT_TRUE(isExtensionSupported("GL_ARB_shader_objects"));
    EXPECT_FALSE(isExtensionSupported("GL_ARB_texture_cube"));
    EXPECT_FALSE(isExtensionSupported("GL_VITREL_no_such_extension"));
    EXPECT_STREQ(getGlExtensions(), reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

// A core or ES context has no extension string of its own: the framework joins the names of
// its list, once per context, and finds them there.
TEST(ExtensionsGlTest, CoreAndEsContextsJoinTheListOfNames)
{
    if (test::compatContext())
        GTEST_SKIP() << "a compatibility context has the driver's own string";
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    ASSERT_GT(count, 2);
    std::string expected;
    for (GLint i = 0; i < count; i++) {
        expected += i ? " " : "";
        expected += reinterpret_cast<const char*>(vitrel::glGetStringi(GL_EXTENSIONS, i));
    }
    const char* joined = getGlExtensions();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(getGlExtensions(), joined) << "built again for the same context";

    const char* first = reinterpret_cast<const char*>(vitrel::glGetStringi(GL_EXTENSIONS, 0));
    const char* last =
        reinterpret_cast<const char*>(vitrel::glGetStringi(GL_EXTENSIONS, count - 1));
    EXPECT_TRUE(isExtensionSupported(first));
    EXPECT_TRUE(isExtensionSupported(last));
    EXPECT_TRUE(isExtensionSupported("GL_KHR_debug"));
    EXPECT_TRUE(isExtensionSupported("GL_EXT_texture_compression_s3tc"));
    EXPECT_FALSE(isExtensionSupported(std::string(last).substr(0, 8).c_str()));
    EXPECT_FALSE(isExtensionSupported("GL_VITREL_no_such_extension"));
}

TEST(ExtensionsGlTest, SearchesTheWindowSystemStringSecond)
{
    std::string windowSystem = getWglExtensions();
    ASSERT_FALSE(windowSystem.empty());
    // The string of the current context's own screen or device context, asked of the window
    // system directly.
    EXPECT_EQ(windowSystem, test::windowSystemExtensions());
    std::string first = windowSystem.substr(0, windowSystem.find(' '));
    // An EGL context's string is its display's, whose names begin with EGL_.
    const char* prefix = test::hasWindow() ? platform::windowSystemPrefix : "EGL_";
    EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
    EXPECT_TRUE(isExtensionSupported(first.c_str()));
}

TEST(ExtensionsGlTest, TableIsLoadedOnceWithTheDriversEntryPoints)
{
    initExtensions();
    if (test::compatContext()) {
        EXPECT_NE(vitrel::glCreateShaderObjectARB, nullptr);
        EXPECT_NE(vitrel::glCompressedTexImage2DARB, nullptr);
        EXPECT_NE(vitrel::glActiveTextureARB, nullptr);
    }
    // The core names that core-profile and ES contexts are served through.
    EXPECT_NE(vitrel::glDrawBuffers, nullptr);
    EXPECT_NE(vitrel::glCreateShader, nullptr);
    EXPECT_NE(vitrel::glCompressedTexImage2D, nullptr);
    EXPECT_NE(vitrel::glGetStringi, nullptr);
    EXPECT_NE(vitrel::glGenerateMipmap, nullptr);
    EXPECT_NE(vitrel::glDebugMessageCallback, nullptr);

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
    if (test::compatContext())
        assertExtensionsSupported(" GL_ARB_texture_cube_map,;GL_ARB_shader_objects ");
    else
        assertExtensionsSupported(" GL_KHR_debug,;GL_EXT_texture_compression_s3tc ");
    assertExtensionsSupported("");
    assertExtensionsSupported(" ,;\t");
    assertExtensionsSupported(nullptr);
}

TEST(ExtensionsGlTest, AssertEndsTheProcessAtTheFirstMissingName)
{
    // The driver runs threads of its own, so the child must be a fresh process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(assertExtensionsSupported("GL_KHR_debug GL_VITREL_missing GL_VITREL_later"),
                testing::ExitedWithCode(1),
                "^Error - extension GL_VITREL_missing not supported\\.\n$");
}
