#include "texture/uploads/TexelUpload.h"

#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"

#include <GL/glext.h>

namespace vitrel {

namespace {

// How one pixel format goes up in a core or ES context.
struct CoreFormat {
    GLint internal;     // sized internal format
    GLenum format;      // pixel format of the texels as sent
    bool swizzled;      // false: the identity swizzle
    GLint swizzle[4];   // what red, green, blue and alpha sample
};

// Returns how texels of format go up in a core or ES context. compatInternal tells a sized
// request (GL_RGBA8, GL_SRGB8_ALPHA8) of the compatibility call apart from a bare count.
CoreFormat coreFormat(GLenum format, GLint compatInternal)
{
    switch (format) {
    case GL_ALPHA:
        return {GL_R8, GL_RED, true, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    case GL_LUMINANCE:
        return {GL_R8, GL_RED, true, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case GL_LUMINANCE_ALPHA:
        return {GL_RG8, GL_RG, true, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    case GL_RED:
        return {GL_R8, GL_RED, false, {0, 0, 0, 0}};
    case GL_RG:
        return {GL_RG8, GL_RG, false, {0, 0, 0, 0}};
    case GL_RGB:
        return {compatInternal == GL_SRGB8 ? GL_SRGB8 : GL_RGB8, GL_RGB, false, {0, 0, 0, 0}};
    case GL_RGBA:
        return {compatInternal == GL_SRGB8_ALPHA8 ? GL_SRGB8_ALPHA8 : GL_RGBA8, GL_RGBA,
                false, {0, 0, 0, 0}};
    default:
        return {compatInternal, format, false, {0, 0, 0, 0}};
    }
}

// Sets the swizzle of the texture bound to target: the format's, or the identity, so that a
// texture name used again for another format samples right.
void setSwizzle(GLenum target, const CoreFormat& core)
{
    static const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                    GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
    static const GLint identity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    for (int i = 0; i < 4; i++)
        glTexParameteri(target, names[i], core.swizzled ? core.swizzle[i] : identity[i]);
}

} // namespace

bool modernTextures()
{
    return currentContextInfo().modern();
}

bool esTextures()
{
    return currentContextInfo().es;
}

bool isCubeMapFace(GLenum target)
{
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

GLenum parameterTarget(GLenum target)
{
    return isCubeMapFace(target) ? GL_TEXTURE_CUBE_MAP : target;
}

void specifyLevel(GLenum target, GLint level, GLint compatInternal, int width, int height,
                  GLenum format, const void* texels)
{
    GLint internal = compatInternal;
    if (modernTextures()) {
        CoreFormat core = coreFormat(format, compatInternal);
        internal = core.internal;
        format = core.format;
        if (level == 0)
            setSwizzle(parameterTarget(target), core);
    }
    if (target == GL_TEXTURE_1D)
        glTexImage1D(target, level, internal, width, 0, format, GL_UNSIGNED_BYTE, texels);
    else
        glTexImage2D(target, level, internal, width, height, 0, format, GL_UNSIGNED_BYTE,
                     texels);
}

void generateMipmaps(GLenum target)
{
    ensureEntryPoints();
    if (glGenerateMipmap)
        glGenerateMipmap(parameterTarget(target));
}

void enableTarget(GLenum target, bool enable)
{
    if (modernTextures())
        return;
    if (enable)
        glEnable(target);
    else
        glDisable(target);
}

} // namespace vitrel
