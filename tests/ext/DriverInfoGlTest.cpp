#include "ext/DriverInfo.h"
#include "ext/Extensions.h"
#include "support/GlTestContext.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace vitrel;

TEST(DriverInfoGlTest, PrintsIdentityAndTheOfferedExtensions)
{
    auto text = [](GLenum name) { return std::string(reinterpret_cast<const char*>(glGetString(name))); };
    std::string expected = "Graphics card and driver information:\nVendor:   " + text(GL_VENDOR) +
                           "\nRenderer: " + text(GL_RENDERER) + "\nVersion:  " + text(GL_VERSION) + "\n";
    GLint units = 0;
    glGetIntegerv(test::compatContext() ? GL_MAX_TEXTURE_UNITS_ARB : GL_MAX_TEXTURE_IMAGE_UNITS,
                  &units);
    // Mesa offers multitexture, vertex buffer objects, generated mipmaps and vertex programs,
    // but neither of NVIDIA's two extensions (in core and ES contexts it names fewer).
    ASSERT_FALSE(isExtensionSupported("GL_NV_register_combiners"));
    ASSERT_FALSE(isExtensionSupported("GL_NV_occlusion_query"));
    if (test::compatContext()) {
        ASSERT_TRUE(isExtensionSupported("GL_ARB_multitexture"));
    }
    if (isExtensionSupported("GL_ARB_multitexture"))
        expected += "ARB_multitexture supported.\nMax texture units " + std::to_string(units) +
                    ".\n";
    if (isExtensionSupported("GL_ARB_vertex_buffer_object"))
        expected += "VBO supported.\n";
    if (isExtensionSupported("GL_SGIS_generate_mipmap"))
        expected += "GL_SGIS_generate_mipmap extension supported.\n";
    if (isExtensionSupported("GL_ARB_vertex_program"))
        expected += "GL_ARB_vertex_program extension supported.\n";

    testing::internal::CaptureStdout();
    printDriverInfo();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}
