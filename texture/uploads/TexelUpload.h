#pragma once

// How texels reach the GL in the current kind of context: the one place where texture
// creation, image uploads and generated textures part ways between a compatibility context
// (the GL 1.x calls: unsized internal formats, GL_ALPHA, GLU's mipmaps, GL_GENERATE_MIPMAP,
// enables of texture targets) and a core-profile or OpenGL ES context (sized internal formats,
// one- and two-channel texels with a swizzle, glGenerateMipmap, no enables).

#include <GL/gl.h>

namespace vitrel {

// Tells whether the current context takes the core paths (ContextInfo::modern).
bool modernTextures();

// Tells whether the current context is an OpenGL ES one.
bool esTextures();

// Returns the target whose parameters govern target: the cube map for one of its faces,
// target itself otherwise.
GLenum parameterTarget(GLenum target);

// Tells whether target is one face of a cube map.
bool isCubeMapFace(GLenum target);

// Specifies one level of the texture bound to target (GL_TEXTURE_1D takes the first row)
// from width x height tightly packed texels of the pixel format. In a compatibility context
// the call is exactly glTexImage1D/2D(target, level, compatInternal, ..., format, ...). In a
// core or ES context the internal format is the sized one the format and compatInternal call
// for, one-channel and two-channel formats go up as GL_RED / GL_RG, and level 0 sets the
// swizzle that makes them sample as the compatibility formats do: GL_ALPHA as (0, 0, 0, A),
// GL_LUMINANCE as (L, L, L, 1), GL_LUMINANCE_ALPHA as (L, L, L, A). Other formats keep the
// identity swizzle. WebGL has no swizzles: there those three formats go up as GL_RGBA8 texels
// holding what the swizzle would sample, and no swizzle is set.
void specifyLevel(GLenum target, GLint level, GLint compatInternal, int width, int height,
                  GLenum format, const void* texels);

// How the texels of a wide, layered or many-level image go up: the internal format, and the
// pixel format and type of the call. In a compatibility context grey and alpha keep their
// formats; in a core or ES context they go up as red or red-green with a swizzle, set by
// specifyWideLevels.
struct WideFormat {
    GLint internal = 0;    // 0: the context has no format for these channels
    GLenum format = 0;
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// Returns the sized internal format for numComponents channels of the GL type (GL_UNSIGNED_BYTE,
// GL_UNSIGNED_SHORT, GL_HALF_FLOAT, GL_FLOAT) held in the pixel format, chosen by what the
// current context offers: 16-bit normalised formats in desktop contexts and in ES with
// GL_EXT_texture_norm16; half and single float in GL 3.0 or with GL_ARB_texture_float (and
// GL_ARB_half_float_pixel for half texels) and in ES 3.0; single-float data goes up as a half
// float internal format in ES without GL_OES_texture_float_linear, so that it filters.
// preferred, when not 0, is a sized format the image asks for (GL_R11F_G11F_B10F, GL_RGB9_E5
// for float RGB), taken where the context has it. An internal of 0 tells the context has none.
WideFormat chooseInternalFormat(int numComponents, GLenum format, GLenum type, GLint preferred);

// Tells whether the current context has textures of target (GL_TEXTURE_3D,
// GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY; every other target is taken as offered).
bool offersTarget(GLenum target);

// Specifies level of the bound texture of target from texels in the chosen format: through
// glTexImage3D for GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY and GL_TEXTURE_CUBE_MAP_ARRAY (depth
// layers), glTexImage2D otherwise (glTexImage1D for GL_TEXTURE_1D). Level 0 of a core or ES
// context sets the format's swizzle on the target's parameters.
void specifyWideLevel(GLenum target, GLint level, const WideFormat& chosen, int width,
                      int height, int depth, const void* texels);

// Builds the lower levels of the bound texture of target from its level 0 with
// glGenerateMipmap (a cube-map face names the whole cube map). Core and ES contexts only.
void generateMipmaps(GLenum target);

// Enables or disables texturing of target where the context has such enables
// (compatibility contexts); nothing elsewhere.
void enableTarget(GLenum target, bool enable);

} // namespace vitrel
