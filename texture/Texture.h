#pragma once

#include <string>
#include <utility>

// The GL's name for its enumerated values (pixel formats, texture targets), declared as the
// GL's headers declare it, so that the image and its decoders need no GL headers.
typedef unsigned int GLenum;

namespace vitrel {

// The in-memory image: one decoded picture held as tightly packed bytes, with its size,
// component count and GL pixel format, able to specify itself as the image of the texture
// target the caller has bound. Knows nothing of files or GL texture objects.
//
// Layout: height rows of width * numComponents bytes, no gap between rows (uploads rely on
// GL_UNPACK_ALIGNMENT 1). Row 0 is the first row given to the GL, the bottom of the image.
// The image owns its pixel memory; whoever receives an image deletes it.
class Texture {
public:
    // An empty image: every number 0, no pixel memory. The base of a CompressedTexture.
    Texture();

    // Allocates width * height * numComponents bytes and picks the format from the component
    // count: 1 GL_ALPHA, 2 GL_LUMINANCE_ALPHA (grey, alpha), 3 GL_RGB, 4 GL_RGBA, else
    // -1. The contents are undefined until filled,
    // or all zero when zeroed is true. A byte count that is not positive or does not fit in 32
    // signed bits, or a failed allocation, leaves the pixel memory null; creators test getData().
    Texture(int width, int height, int numComponents, bool zeroed = false);

    // Takes over block as the pixel memory: a block that std::free releases, holding
    // width * height * numComponents bytes of pixels from its start (it may be longer). The
    // format follows the component count as above. A byte count that is not positive or does
    // not fit in 32 signed bits frees the block and leaves the pixel memory null.
    Texture(int width, int height, int numComponents, unsigned char* block);

    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Specifies the image for the texture object bound to target: 1D for GL_TEXTURE_1D
    // (first row only), 2D for every other target, with GLU-built mipmaps when mipmap is
    // true. Returns true; GL errors are not examined. An image without pixel memory makes no
    // call and returns false. In a core-profile or ES context the level goes up in its sized
    // format (GL_RGB8, GL_RGBA8; GL_ALPHA, GL_LUMINANCE and GL_LUMINANCE_ALPHA images as
    // GL_R8 or GL_RG8 with the swizzle that samples as those formats do) and the chain comes
    // from glGenerateMipmap, except on a cube-map face, whose chain its cube map's creator
    // generates once all six faces are there. The work is the GL library's (vitrel-gl), which
    // a program that uploads links: without it the call returns false with the reason in
    // lastError().
    virtual bool upload(GLenum target, bool mipmap);

    // Stores row y from width packed pixels (bytes red, green, blue, alpha), keeping the
    // components the image has. Rows outside 0 to height - 1 are ignored, and so is every row
    // given to a compressed image.
    void putLine(int y, const unsigned int* row);

    unsigned char* getData() const { return data; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getNumComponents() const { return numComponents; }
    GLenum getFormat() const { return format; }
    bool isCompressed() const { return compressed; }

    // The number of mipmap levels held: 1 for an uncompressed image.
    int getLevels() const { return levels; }

    // The byte size of the pixel memory (0 when there is none).
    long long getDataSize() const { return dataSize; }

    // What the decoder found, for people: the file format and its variant ("BMP, 8-bit
    // palette", "DDS, BC7 sRGB, 9 levels"); empty when the creator did not say.
    const std::string& getDescription() const { return description; }
    void setDescription(std::string text) { description = std::move(text); }

protected:
    int width = 0;
    int height = 0;
    int numComponents = 0;
    GLenum format = 0;
    unsigned char* data = nullptr;
    int levels = 0;
    bool compressed = false;
    long long dataSize = 0;
    std::string description;
};

// A block-compressed image carrying its own mipmap levels: the blocks of level 0, then of
// level 1, and so on, with no gap. Filled by the DDS decoder through getData(). Formats: the
// S3TC ones (DXT1 to DXT5, and their sRGB forms), RGTC (BC4, BC5, unsigned and signed) and
// BPTC (BC6H unsigned and signed, BC7 and its sRGB form); another format is sent as it is, with
// 16-byte blocks.
class CompressedTexture : public Texture {
public:
    // Allocates size bytes for the blocks, all zero when zeroed is true (null pixel memory
    // when size is not positive or the allocation fails).
    CompressedTexture(int width, int height, int numComponents, GLenum format, int levels,
                      int size, bool zeroed = false);

    // Sends the levels: all of them with mipmap, else level 0 only; with mipmap and no level
    // count, the GL is asked to generate the others from level 0. Levels whose bytes the image
    // does not hold are not sent. The blocks go through glCompressedTexImage2DARB when the
    // driver offers the format's extension (GL_EXT_texture_compression_s3tc, with
    // GL_EXT_texture_sRGB for its sRGB forms; GL_ARB_texture_compression_rgtc;
    // GL_ARB_texture_compression_bptc); otherwise each level is decoded in software and sent
    // as GL_RGBA8 texels (GL_SRGB8_ALPHA8 for sRGB forms, when the driver has sRGB textures).
    // Returns true; returns false, without any call, when the image has no pixel memory, when
    // its format is unknown and the driver does not offer the entry point, or when the room for
    // decoded texels cannot be allocated (with a reason in lastError()). In a core-profile or
    // ES context the blocks go through glCompressedTexImage2D, the extensions are asked under
    // the API's names (ES: GL_EXT_texture_compression_rgtc, _bptc, _s3tc_srgb), decoded sRGB
    // texels are always GL_SRGB8_ALPHA8, no level is generated and, with mipmap, the levels
    // sent are the whole chain (GL_TEXTURE_MAX_LEVEL).
    bool upload(GLenum target, bool mipmap) override;
};

// Decodes the top level of a compressed image in software into a new image of 4 components
// (red, green, blue, alpha; sRGB data as stored; one-channel formats as grey, two-channel ones
// as red and green with blue 0, signed ones mapped to 0 to 255, BC6H clamped to 0 to 1), its
// rows in the compressed image's order, with the same description; the caller deletes it.
// Null, with a reason in lastError(), for an image that is not compressed, whose format is not
// decoded or whose blocks do not hold the top level.
Texture* decompressTexture(const Texture& image);

} // namespace vitrel
