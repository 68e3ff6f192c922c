#pragma once

#include "texture/decoders/BlockDecoder.h"

#include <GL/gl.h>

namespace vitrel {

// What the framework knows of a compressed GL format: the blocks that the software decoder
// reads for it, and what the driver must offer to take it as it is. Shared by the image's
// software decoding and the GL uploads.
struct CompressedFormat {
    GLenum format;
    BlockFormat blocks;
    const char* extensions[2];  // each one needed (null: none more)
    bool srgb;                  // decoded texels are sRGB-encoded
    bool opaque;                // an RGB form: alpha is 1 everywhere
};

// The extension that gives sRGB textures (and the sRGB forms of the S3TC formats).
extern const char* const srgbTextureExtension;

// Returns what is known of a compressed format, or null for one the framework does not know.
const CompressedFormat* findCompressedFormat(GLenum format);

// Decodes one level of w x h texels of a known format into rgba (w * h * 4 bytes), alpha made
// opaque for an RGB form; false, with the decoder's reason, when size bytes hold too few blocks.
bool decodeLevel(const CompressedFormat& known, const unsigned char* blocks, long long size,
                 int w, int h, unsigned char* rgba);

} // namespace vitrel
