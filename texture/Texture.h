#pragma once

#include <string>
#include <utility>

// The GL's names for its enumerated values (pixel formats, texture targets) and its integers,
// declared as the GL's headers declare them, so that the image and its decoders need no GL
// headers.
typedef unsigned int GLenum;
typedef int GLint;

namespace vitrel {

struct WideFormat;

// The type of one channel of an uncompressed image's texels.
enum class ChannelType {
    u8,   // unsigned byte, 0 to 255 for 0 to 1 (every image before wider ones existed)
    u16,  // unsigned 16-bit integer in the machine's byte order, 0 to 65535 for 0 to 1
    f16,  // IEEE half float, its 16 bits in the machine's byte order (halfToFloat reads one)
    f32,  // IEEE single float in the machine's byte order
};

// What an image's layers are. A single image has one layer; the others hold layers of the
// same width and height, each a whole picture of its level.
enum class LayerKind {
    single,     // one layer (GL_TEXTURE_2D, a cube-map face, ...)
    array,      // slices of a 2D array texture (GL_TEXTURE_2D_ARRAY), slice 0 first
    cubeMap,    // six faces, +X, -X, +Y, -Y, +Z, -Z (GL_TEXTURE_CUBE_MAP)
    cubeArray,  // 6 * N faces, cube 0's six first (GL_TEXTURE_CUBE_MAP_ARRAY)
    volume,     // depth slices of a 3D texture (GL_TEXTURE_3D), slice 0 (r = 0) first
};

// The size, texel type, layers and levels of an image to be made; the defaults are those of
// the plain 8-bit, one-layer, one-level image.
struct ImageShape {
    int width = 0;
    int height = 0;
    int numComponents = 0;                    // 1 to 4
    ChannelType channel = ChannelType::u8;
    int layers = 1;                           // array slices, faces or depth slices
    LayerKind kind = LayerKind::single;
    int levels = 1;                           // mipmap levels held, level 0 the largest
};

// Returns the bytes of one channel of the type (1, 2, 2 or 4).
int channelBytes(ChannelType channel);

// Returns the float a half float's bits stand for (infinities and NaNs kept), and the half
// float nearest a float (rounded to nearest even; too large ones become infinities).
float halfToFloat(unsigned short half);
unsigned short floatToHalf(float value);

// The in-memory image: one decoded picture held as tightly packed bytes, with its size,
// component count and GL pixel format, able to specify itself as the image of the texture
// target the caller has bound. Knows nothing of files or GL texture objects.
//
// Layout of an 8-bit, one-layer, one-level image (every image made by the first three
// constructors): height rows of width * numComponents bytes, no gap between rows (uploads
// rely on GL_UNPACK_ALIGNMENT 1). An image made from an ImageShape holds its levels one after
// the other, level 0 first; each level holds its layers one after the other, layer 0 first;
// each layer is levelHeight rows of levelWidth * numComponents channels of channelBytes
// bytes, no gap anywhere (levelWidth(i) = max(1, width >> i), the same for the height; the
// array slices and cube faces do not shrink with the level, as in GL array textures; the
// depth slices of a volume do, as in GL 3D textures: level i of a volume holds
// max(1, layers >> i) slices, levelLayers(i)). pixels(level, layer) gives the start of one
// layer of one level.
//
// Which row comes first. Row 0 is the first row given to the GL, that is the row at texture
// coordinate t = 0. The decoders put there: BMP, TGA, PNG and JPEG the bottom row of the
// picture (the picture upright as a viewer sees it, its bottom at t = 0); DDS the first row
// the file stores (the top of the picture as DirectX tools show it, as DDS files are meant to
// be sampled). Any other decoder says in its header which it puts first; a decoder of a
// format stored top row first that wants the picture upright puts the file's last row in row 0.
//
// How a decoder makes a float or 16-bit image: fill an ImageShape (width, height,
// numComponents, channel = ChannelType::f32 or u16 or f16, and layers, kind and levels when it
// has more than one), make the image with `new Texture(shape)`, test getData(), then write the
// channels through pixels(level, layer) cast to float* (f32) or unsigned short* (u16, f16),
// row 0 first, each row width * numComponents values. putLine does not serve such images.
//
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

    // Allocates an image of the shape, its contents undefined (all zero when zeroed is true),
    // the pixel format following the component count as above, except that an image whose
    // channels are not 8 bits wide takes GL_LUMINANCE for one component (a grey picture;
    // setFormat(GL_RED) for red-only data). A shape with a side, component count (1 to 4),
    // layer or level count that is not positive, more levels than the largest side's chain,
    // a single kind of more than one layer, a cube map of other than six faces or a cube
    // array of a count not a multiple of six, or a byte count over 2^31 - 1, leaves the pixel
    // memory null.
    explicit Texture(const ImageShape& shape, bool zeroed = false);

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
    //
    // An image of wider channels, several layers or several levels goes up whole through
    // glTexImage2D or glTexImage3D: target GL_TEXTURE_2D (or a cube-map face, or
    // GL_TEXTURE_1D) for a single image, GL_TEXTURE_2D_ARRAY for an array, GL_TEXTURE_CUBE_MAP
    // for a cube map (its six faces), GL_TEXTURE_CUBE_MAP_ARRAY for a cube array and
    // GL_TEXTURE_3D for a volume; another target is refused. Every level held is sent; with
    // mipmap and one level the GL generates the chain, with several the chain ends at the last
    // one held. The internal format is the sized one of the channel type (GL_RGBA16,
    // GL_RGBA16F, GL_RGB32F, GL_R16F, ...), as chooseInternalFormat says. False, with the
    // reason in lastError() and no image call, when the context lacks the target or a format
    // for the channels.
    virtual bool upload(GLenum target, bool mipmap);

    // Stores row y from width packed pixels (bytes red, green, blue, alpha), keeping the
    // components the image has, into level 0, layer 0 of an 8-bit image. Rows outside 0 to
    // height - 1 are ignored, and so is every row given to a compressed image or to an image
    // of wider channels.
    void putLine(int y, const unsigned int* row);

    unsigned char* getData() const { return data; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getNumComponents() const { return numComponents; }
    GLenum getFormat() const { return format; }
    bool isCompressed() const { return compressed; }

    // The type of each channel (ChannelType::u8 for compressed images, whatever they decode
    // to), and the GL type of the texels as held: GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT,
    // GL_HALF_FLOAT or GL_FLOAT.
    ChannelType getChannelType() const { return channel; }
    GLenum getPixelType() const;

    // The number of layers held (1 for a single image; 6 for a cube map; the depth of a
    // volume) and what they are.
    int getLayers() const { return layers; }
    LayerKind getLayerKind() const { return layerKind; }

    // The sides of one level (level 0 the image's own; each next one halved, at least 1).
    int levelWidth(int level) const;
    int levelHeight(int level) const;

    // The layers one level holds: getLayers() except for a volume, whose depth halves.
    int levelLayers(int level) const;

    // The bytes of one layer of one level of an uncompressed image, and where they start in
    // getData(); null and -1 for a level or layer the image does not hold, or no pixel memory.
    long long layerBytes(int level) const;
    long long layerOffset(int level, int layer) const;
    unsigned char* pixels(int level, int layer) const;

    // Replaces the GL pixel format (for a decoder whose one or two channels are red and
    // green, GL_RED or GL_RG, rather than grey; or GL_BGRA and the like). The layout stays.
    void setFormat(GLenum pixelFormat) { format = pixelFormat; }

    // A sized internal format the image asks to be stored in where the context has it
    // (GL_R11F_G11F_B10F or GL_RGB9_E5 for float RGB read from such a format); 0, the
    // default, lets upload choose from the channels.
    GLint getInternalFormat() const { return preferredInternal; }
    void setInternalFormat(GLint internal) { preferredInternal = internal; }

    // The number of mipmap levels held: 1 for an image of the first three constructors.
    int getLevels() const { return levels; }

    // The byte size of the pixel memory (0 when there is none).
    long long getDataSize() const { return dataSize; }

    // What the decoder found, for people: the file format and its variant ("BMP, 8-bit
    // palette", "DDS, BC7 sRGB, 9 levels"); empty when the creator did not say.
    const std::string& getDescription() const { return description; }
    void setDescription(std::string text) { description = std::move(text); }

protected:
    // Tells whether the image is 8-bit, of one layer and one level, with no format asked
    // for: an image that goes up by the calls every image made before wider ones existed.
    bool isPlain() const;

    // Sends every layer and (with mipmap) level of an image that is not plain. Defined by the
    // GL library, whose uploads alone call it.
    bool uploadWide(GLenum target, bool mipmap);
    friend struct GlTextureUploads;

    int width = 0;
    int height = 0;
    int numComponents = 0;
    GLenum format = 0;
    unsigned char* data = nullptr;
    int levels = 0;
    bool compressed = false;
    long long dataSize = 0;
    ChannelType channel = ChannelType::u8;
    int layers = 1;
    LayerKind layerKind = LayerKind::single;
    GLint preferredInternal = 0;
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
    // as GL_RGBA8 texels (GL_SRGB8_ALPHA8 for sRGB forms, when the driver has sRGB textures;
    // BC6H as half-float RGB texels in GL_RGB16F where the context has half-float textures).
    // Returns true; returns false, without any call, when the image has no pixel memory, when
    // its format is unknown and the driver does not offer the entry point, or when the room for
    // decoded texels cannot be allocated (with a reason in lastError()). In a core-profile or
    // ES context the blocks go through glCompressedTexImage2D, the extensions are asked under
    // the API's names (ES: GL_EXT_texture_compression_rgtc, _bptc, _s3tc_srgb), decoded sRGB
    // texels are always GL_SRGB8_ALPHA8, no level is generated and, with mipmap, the levels
    // sent are the whole chain (GL_TEXTURE_MAX_LEVEL).
    bool upload(GLenum target, bool mipmap) override;

private:
    // Decodes BC6H levels to half floats and sends them in the chosen format. Defined by the
    // GL library, whose uploads alone call it.
    bool uploadHalfFloatLevels(GLenum target, bool mipmap, const WideFormat& chosen);
    friend struct GlTextureUploads;
};

// Makes a new 8-bit image of one level and layer of an uncompressed image, for code that
// reads 8-bit pixels: 16-bit channels rounded to the nearest of 0 to 255, float channels
// clamped to [0, 1] first (NaN as 0), 8-bit ones copied; the same components, pixel format
// and description. The caller deletes it. Null, with a reason in lastError(), for a compressed
// image, a level or layer it does not hold, or a failed allocation.
Texture* eightBitCopy(const Texture& image, int level = 0, int layer = 0);

// Decodes the top level of a compressed image in software into a new image of 4 components
// (red, green, blue, alpha; sRGB data as stored; one-channel formats as grey, two-channel ones
// as red and green with blue 0, signed ones mapped to 0 to 255), or for BC6H of 3 half-float
// components (ChannelType::f16, the values exactly as the blocks give them), its
// rows in the compressed image's order, with the same description; the caller deletes it.
// Null, with a reason in lastError(), for an image that is not compressed, whose format is not
// decoded or whose blocks do not hold the top level.
Texture* decompressTexture(const Texture& image);

// Decodes one mipmap level of a compressed image as decompressTexture decodes the top one
// (level 0): a new image of 4 components (3 half floats for BC6H) at that level's size (each
// side halved per level, at least 1), owned by the caller. Null, with a reason in lastError(), also for a level the
// image does not hold.
Texture* decompressLevel(const Texture& image, int level);

} // namespace vitrel
