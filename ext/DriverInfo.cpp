#include "ext/DriverInfo.h"

#include "ext/Extensions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>

namespace vitrel {

namespace {

// Returns a driver identification string, or "(none)" when the driver gives none.
const char* identification(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "(none)";
}

int integerLimit(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

void printDriverInfo()
{
    const char* vendor = identification(GL_VENDOR);
    const char* renderer = identification(GL_RENDERER);
    const char* version = identification(GL_VERSION);
    std::printf("Graphics card and driver information:\n");
    std::printf("Vendor:   %s\nRenderer: %s\nVersion:  %s\n", vendor, renderer, version);

    if (isExtensionSupported("GL_ARB_multitexture"))
        std::printf("ARB_multitexture supported.\nMax texture units %d.\n",
                    integerLimit(GL_MAX_TEXTURE_UNITS_ARB));
    if (isExtensionSupported("GL_NV_register_combiners"))
        std::printf("NV_register_combiners supported.\nMax general combiners %d.\n",
                    integerLimit(GL_MAX_GENERAL_COMBINERS_NV));
    if (isExtensionSupported("GL_ARB_vertex_buffer_object"))
        std::printf("VBO supported.\n");
    if (isExtensionSupported("GL_NV_occlusion_query"))
        std::printf("NV_occlusion_query extension supported.\n");
    if (isExtensionSupported("GL_SGIS_generate_mipmap"))
        std::printf("GL_SGIS_generate_mipmap extension supported.\n");
    if (isExtensionSupported("GL_ARB_vertex_program"))
        std::printf("GL_ARB_vertex_program extension supported.\n");
}

} // namespace vitrel
