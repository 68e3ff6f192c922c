#include "texture/uploads/TexelUpload.h"

#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"

#include <GL/glext.h>
#include <cstddef>
#include <vector>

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

// The sized internal formats of one channel type: by component count in a core or ES context
// (red, red-green, RGB, RGBA), and for a compatibility context's alpha, luminance and
// luminance-alpha texels.
struct SizedFormats {
    GLint byCount[4];
    GLint alpha;
    GLint luminance;
    GLint luminanceAlpha;
};

const SizedFormats unsignedByteFormats = {
    {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8}, GL_ALPHA8, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8};
const SizedFormats unsignedShortFormats = {
    {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16}, GL_ALPHA16, GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16};
const SizedFormats halfFloatFormats = {{GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F},
                                       GL_ALPHA16F_ARB, GL_LUMINANCE16F_ARB,
                                       GL_LUMINANCE_ALPHA16F_ARB};
const SizedFormats floatFormats = {{GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F},
                                   GL_ALPHA32F_ARB, GL_LUMINANCE32F_ARB,
                                   GL_LUMINANCE_ALPHA32F_ARB};

// Tells whether the current context has textures of float channels of the GL type.
bool offersFloatTextures(const ContextInfo& context, GLenum type)
{
    if (context.es)
        return context.atLeast(3, 0);
    if (context.atLeast(3, 0))
        return true;
    return isExtensionSupported("GL_ARB_texture_float") &&
           (type == GL_FLOAT || isExtensionSupported("GL_ARB_half_float_pixel"));
}

// Tells whether the current context takes the preferred packed float format for RGB texels.
bool offersPacked(const ContextInfo& context, GLint preferred)
{
    if (context.atLeast(3, 0))
        return true;
    if (preferred == GL_R11F_G11F_B10F)
        return isExtensionSupported("GL_EXT_packed_float");
    if (preferred == GL_RGB9_E5)
        return isExtensionSupported("GL_EXT_texture_shared_exponent");
    return false;
}

// Returns the count of channels a pixel format holds (0 for one the framework does not know).
int channelsOf(GLenum format)
{
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED: return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 0;
    }
}

// Fills the core or ES pixel format and swizzle of a compatibility pixel format.
void setCoreLayout(GLenum format, WideFormat* chosen)
{
    static const GLenum byCount[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    chosen->format = byCount[channelsOf(format) - 1];
    const GLint alpha[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    const GLint luminance[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    const GLint luminanceAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    const GLint* swizzle = format == GL_ALPHA       ? alpha
                           : format == GL_LUMINANCE ? luminance
                           : format == GL_LUMINANCE_ALPHA ? luminanceAlpha
                                                          : nullptr;
    for (int i = 0; swizzle && i < 4; i++)
        chosen->swizzle[i] = swizzle[i];
}

// WebGL has no swizzles: texels of the formats that need one are sent as RGBA instead, each
// pixel as the swizzle would have sampled it. Returns the RGBA texels of width * height
// pixels.
std::vector<unsigned char> expandToRgba(const CoreFormat& core, int width, int height,
                                        const void* texels)
{
    const std::size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const std::size_t channels = core.format == GL_RG ? 2 : 1;
    const unsigned char* in = static_cast<const unsigned char*>(texels);
    std::vector<unsigned char> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; i++) {
        const unsigned char* pixel = in + i * channels;
        for (int c = 0; c < 4; c++) {
            GLint source = core.swizzle[c];
            unsigned char value = source == GL_ONE ? 255 : 0;
            if (source == GL_RED)
                value = pixel[0];
            else if (source == GL_GREEN)
                value = pixel[1];
            rgba[i * 4 + c] = value;
        }
    }
    return rgba;
}

} // namespace

WideFormat chooseInternalFormat(int numComponents, GLenum format, GLenum type, GLint preferred)
{
    WideFormat chosen;
    const int count = channelsOf(format);
    if (count == 0 || count != numComponents)
        return chosen;
    const ContextInfo& context = currentContextInfo();
    const SizedFormats* sized = nullptr;
    switch (type) {
    case GL_UNSIGNED_BYTE: sized = &unsignedByteFormats; break;
    case GL_UNSIGNED_SHORT:
        if (!context.es || isExtensionSupported("GL_EXT_texture_norm16"))
            sized = &unsignedShortFormats;
        break;
    case GL_HALF_FLOAT:
        if (offersFloatTextures(context, type))
            sized = &halfFloatFormats;
        break;
    case GL_FLOAT:
        if (!offersFloatTextures(context, type))
            break;
        // Single-float textures of ES filter only with this extension; half float always.
        sized = context.es && !isExtensionSupported("GL_OES_texture_float_linear")
                    ? &halfFloatFormats
                    : &floatFormats;
        break;
    default: break;
    }
    if (!sized)
        return chosen;
    chosen.type = type;
    chosen.format = format;
    if (context.modern()) {
        setCoreLayout(format, &chosen);
        chosen.internal = sized->byCount[count - 1];
    } else if (format == GL_ALPHA) {
        chosen.internal = sized->alpha;
    } else if (format == GL_LUMINANCE) {
        chosen.internal = sized->luminance;
    } else if (format == GL_LUMINANCE_ALPHA) {
        chosen.internal = sized->luminanceAlpha;
    } else {
        chosen.internal = sized->byCount[count - 1];
    }
    const bool floatTexels = type == GL_FLOAT || type == GL_HALF_FLOAT;
    if (preferred && floatTexels && format == GL_RGB && offersPacked(context, preferred))
        chosen.internal = preferred;
    return chosen;
}

bool offersTarget(GLenum target)
{
    ensureEntryPoints();
    const ContextInfo& context = currentContextInfo();
    const bool layered = target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY ||
                         target == GL_TEXTURE_CUBE_MAP_ARRAY;
    if (layered && !glTexImage3D)
        return false;
    switch (target) {
    case GL_TEXTURE_3D: return !context.es || context.atLeast(3, 0);
    case GL_TEXTURE_2D_ARRAY:
        return context.es ? context.atLeast(3, 0)
                          : context.atLeast(3, 0) || isExtensionSupported("GL_EXT_texture_array");
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        if (context.es)
            return context.atLeast(3, 2) ||
                   isExtensionSupported("GL_EXT_texture_cube_map_array") ||
                   isExtensionSupported("GL_OES_texture_cube_map_array");
        return context.atLeast(4, 0) || isExtensionSupported("GL_ARB_texture_cube_map_array");
    default: return true;
    }
}

void specifyWideLevel(GLenum target, GLint level, const WideFormat& chosen, int width,
                      int height, int depth, const void* texels)
{
    if (level == 0 && modernTextures()) {
        static const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                        GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
        for (int i = 0; i < 4; i++)
            glTexParameteri(parameterTarget(target), names[i], chosen.swizzle[i]);
    }
    switch (target) {
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        glTexImage3D(target, level, chosen.internal, width, height, depth, 0, chosen.format,
                     chosen.type, texels);
        break;
    case GL_TEXTURE_1D:
        glTexImage1D(target, level, chosen.internal, width, 0, chosen.format, chosen.type,
                     texels);
        break;
    default:
        glTexImage2D(target, level, chosen.internal, width, height, 0, chosen.format,
                     chosen.type, texels);
        break;
    }
}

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
    std::vector<unsigned char> expanded;
    if (modernTextures()) {
        CoreFormat core = coreFormat(format, compatInternal);
        internal = core.internal;
        format = core.format;
        if (currentContextInfo().webgl) {
            if (core.swizzled) {
                expanded = expandToRgba(core, width, height, texels);
                texels = expanded.data();
                internal = GL_RGBA8;
                format = GL_RGBA;
            }
        } else if (level == 0) {
            setSwizzle(parameterTarget(target), core);
        }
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
