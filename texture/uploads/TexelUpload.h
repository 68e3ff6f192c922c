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
// identity swizzle.
void specifyLevel(GLenum target, GLint level, GLint compatInternal, int width, int height,
                  GLenum format, const void* texels);

// Builds the lower levels of the bound texture of target from its level 0 with
// glGenerateMipmap (a cube-map face names the whole cube map). Core and ES contexts only.
void generateMipmaps(GLenum target);

// Enables or disables texturing of target where the context has such enables
// (compatibility contexts); nothing elsewhere.
void enableTarget(GLenum target, bool enable);

} // namespace vitrel
