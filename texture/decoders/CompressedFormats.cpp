/*
 * Ties a compressed GL format to the blocks the software decoder reads for it and the extensions a
 * driver must offer. A caller looks the format up with findCompressedFormat and, unless the result
 * is null, hands that entry to decodeLevel, which leaves the block work to decodeBlocks. The
 * entries are constant and static, so a returned pointer stays valid and is not the caller's to
 * free.
 */
#include "texture/decoders/CompressedFormats.h"

#include <GL/glext.h>
#include <cstddef>

namespace vitrel {

namespace {

const char* const s3tc = "GL_EXT_texture_compression_s3tc";
const char* const rgtc = "GL_ARB_texture_compression_rgtc";
const char* const bptc = "GL_ARB_texture_compression_bptc";
const char* const srgb = "GL_EXT_texture_sRGB";

// An sRGB form shares the block format of its linear form, so decoding does not tell them apart;
// only the srgb flag does.
const CompressedFormat compressedFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgb}, true, true},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgb}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, srgb}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, srgb}, true, false},
    {GL_COMPRESSED_RED_RGTC1, BlockFormat::bc4, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, BlockFormat::bc4s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RG_RGTC2, BlockFormat::bc5, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, BlockFormat::bc5s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, BlockFormat::bc6h, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, BlockFormat::bc6hs, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, true, false},
};

} // namespace

const char* const srgbTextureExtension = srgb;

const CompressedFormat* findCompressedFormat(GLenum format)
{
    for (const CompressedFormat& known : compressedFormats) {
        if (known.format == format)
            return &known;
    }
    return nullptr;
}

bool decodeLevel(const CompressedFormat& known, const unsigned char* blocks, long long size,
                 int w, int h, unsigned char* rgba)
{
    // The size must not be negative, since the cast would turn it into a huge count.
    if (!decodeBlocks(known.blocks, blocks, static_cast<size_t>(size), w, h, rgba))
        return false;
    // Both DXT1 forms decode as bc1, whose blocks can mark texels transparent, so the RGB form
    // needs its alpha overwritten.
    if (known.opaque) {
        // A 2 x 1 level writes bytes 3 and 7, then stops at 8.
        for (size_t i = 3; i < static_cast<size_t>(w) * h * 4; i += 4)
            rgba[i] = 255;
    }
    return true;
}

} // namespace vitrel
