#include "ext/DriverInfo.h"
#include "core/Messages.h"

#include "ext/ContextInfo.h"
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
    printMessage(MessageStream::output, "Graphics card and driver information:\n");
    printMessage(MessageStream::output, "Vendor:   %s\nRenderer: %s\nVersion:  %s\n", vendor,
                 renderer, version);

    // Core and ES contexts have no fixed-function texture units; what stands for them there
    // is the number of textures a fragment shader samples.
    GLenum units = currentContextInfo().modern() ? GL_MAX_TEXTURE_IMAGE_UNITS
                                                 : GL_MAX_TEXTURE_UNITS_ARB;
    if (isExtensionSupported("GL_ARB_multitexture"))
        printMessage(MessageStream::output, "ARB_multitexture supported.\nMax texture units %d.\n",
                     integerLimit(units));
    if (isExtensionSupported("GL_NV_register_combiners"))
        printMessage(MessageStream::output,
                     "NV_register_combiners supported.\nMax general combiners %d.\n",
                     integerLimit(GL_MAX_GENERAL_COMBINERS_NV));
    if (isExtensionSupported("GL_ARB_vertex_buffer_object"))
        printMessage(MessageStream::output, "VBO supported.\n");
    if (isExtensionSupported("GL_NV_occlusion_query"))
        printMessage(MessageStream::output, "NV_occlusion_query extension supported.\n");
    if (isExtensionSupported("GL_SGIS_generate_mipmap"))
        printMessage(MessageStream::output, "GL_SGIS_generate_mipmap extension supported.\n");
    if (isExtensionSupported("GL_ARB_vertex_program"))
        printMessage(MessageStream::output, "GL_ARB_vertex_program extension supported.\n");
}

} // namespace vitrel
