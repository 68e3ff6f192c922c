#pragma once

#include <GL/gl.h>

namespace vitrel {

class Texture;

// The seam between the in-memory image, which needs no GL, and the GL library that sends it
// to a texture. Texture::upload and CompressedTexture::upload belong to the GL-free library
// (their class's table of virtual functions lives there, with the constructors the decoders
// call); they hand the work to the uploads the GL library installs when it is loaded, or when
// any of its texture functions runs.
struct TextureUploads {
    // Specifies an uncompressed image, as Texture::upload describes.
    bool (*plain)(Texture& image, GLenum target, bool mipmap);
    // Sends a compressed image's levels, as CompressedTexture::upload describes.
    bool (*compressed)(Texture& image, GLenum target, bool mipmap);
};

// Makes uploads the functions every image's upload calls from now on. The table must live
// for the rest of the process. Safe from any thread.
void installTextureUploads(const TextureUploads* uploads);

// The installed uploads, or null when no GL library has installed any.
const TextureUploads* installedTextureUploads();

// Installs the GL library's uploads (idempotent). Defined by the GL library; its texture
// functions call it before they upload.
void useGlTextureUploads();

} // namespace vitrel

// The symbol a program's link asks for (with -u) so that a static GL library's uploads are
// linked in even by a program that calls upload only through the image's virtual function.
extern "C" const int vitrel_gl_texture_uploads;
