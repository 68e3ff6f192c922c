// Reads KTX 1.1 files: the 12-byte identifier, thirteen 32-bit header words, the key/value
// data, then for each mipmap level a 32-bit image size followed by the level's texels (every
// array element, each with every face, each with every depth slice; rows padded to four
// bytes).
//
// Accepted:
//   - little-endian files (endianness word 0x04030201);
//   - uncompressed texels of glType GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_HALF_FLOAT or
//     GL_FLOAT (glTypeSize 1, 2, 2, 4) in glFormat GL_RED, GL_RG, GL_RGB, GL_RGBA, GL_LUMINANCE,
//     GL_ALPHA or GL_LUMINANCE_ALPHA, kept in their channel type and pixel format; 2D images,
//     arrays (numberOfArrayElements above 0), cube maps (numberOfFaces 6), cube-map arrays and
//     3D textures (pixelDepth above 1), every level stored (a level count of 0 is one level);
//   - blocks of BC1 to BC7 (glType 0, glInternalFormat one of the S3TC, RGTC and BPTC
//     formats) of one 2D image, every level stored;
//   - the key/value data is read past, except KTXorientation: "T=d" (rows stored top row
//     first, what most writers store) makes the decoder put the last stored row in row 0, so
//     that row 0 is the bottom of the picture as for BMP, TGA and PNG; "T=u", or no such key,
//     keeps the stored order (the file's first row is t = 0, as the GL takes it). Blocks keep
//     the stored order whatever the key says.
//
// Refused, each with a reason in lastError(): another identifier (KTX 2 files named as such),
// big-endian files, other types, formats and type sizes, other compressed formats (ETC, EAC,
// ASTC, ...), face counts other than 1 and 6, arrays of 3D textures, compressed arrays, cube
// maps and 3D textures, pictures whose texels pass the pixel limit (Limits.h), key/value data
// or levels that run past the file, an image size smaller than its level needs.

#include "texture/decoders/KtxLoader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/Data.h"
#include "texture/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace vitrel {

namespace {

const unsigned char identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB,
                                      '\r', '\n', 0x1A, '\n'};
const unsigned char identifier2[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB,
                                       '\r', '\n', 0x1A, '\n'};

// Header words, at offsets from the start of the file; all 32-bit in the file's byte order.
const int endiannessOffset = 12;        // 0x04030201 as written
const int glTypeOffset = 16;            // 0 for compressed data
const int glTypeSizeOffset = 20;        // bytes of one channel (1 for compressed data)
const int glFormatOffset = 24;          // 0 for compressed data
const int glInternalFormatOffset = 28;  // the sized or compressed internal format
const int pixelWidthOffset = 36;
const int pixelHeightOffset = 40;       // 0 for 1D
const int pixelDepthOffset = 44;        // 0 for 1D and 2D
const int arrayElementsOffset = 48;     // 0: not an array
const int facesOffset = 52;             // 1, or 6 for cube maps
const int levelsOffset = 56;            // 0: one level, the others to be generated
const int keyValueBytesOffset = 60;
const int headerSize = 64;

const unsigned int littleEndian = 0x04030201;
const unsigned int bigEndian = 0x01020304;

// The header words the decoder uses.
struct Header {
    unsigned int glType = 0;
    unsigned int glTypeSize = 0;
    unsigned int glFormat = 0;
    unsigned int glInternalFormat = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int depth = 0;
    unsigned int arrayElements = 0;
    unsigned int faces = 0;
    unsigned int levels = 0;
    unsigned int keyValueBytes = 0;
};

// A block format KTX files may name, with the components its image reports.
struct BlockFormatName {
    GLenum format;
    long long blockSize;
    int components;
    const char* name;
};

const BlockFormatName blockFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 3, "BC1"},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, "BC1 with alpha"},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, "BC2"},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, "BC3"},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 8, 3, "BC1 sRGB"},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8, 4, "BC1 sRGB with alpha"},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16, 4, "BC2 sRGB"},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16, 4, "BC3 sRGB"},
    {GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4"},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, 8, 1, "BC4 signed"},
    {GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5"},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, 16, 2, "BC5 signed"},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, 16, 3, "BC6H"},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, 16, 3, "BC6H signed"},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, 4, "BC7"},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, 16, 4, "BC7 sRGB"},
};

// An uncompressed pixel format: its components and its name in descriptions.
struct PixelFormatName {
    GLenum format;
    int components;
    const char* name;
};

const PixelFormatName pixelFormats[] = {
    {GL_RED, 1, "red"},         {GL_RG, 2, "RG"},
    {GL_RGB, 3, "RGB"},         {GL_RGBA, 4, "RGBA"},
    {GL_LUMINANCE, 1, "luminance"}, {GL_ALPHA, 1, "alpha"},
    {GL_LUMINANCE_ALPHA, 2, "luminance and alpha"},
};

// Returns the little-endian 32-bit value at p.
unsigned int readU32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}

// Returns x rounded up to a multiple of four.
long long padded4(long long x)
{
    return (x + 3) / 4 * 4;
}

// Reads the identifier and the header; false, with a reason, when they are not those of a
// little-endian KTX 1.1 file.
bool readHeader(const unsigned char* bytes, long long length, Header& header)
{
    if (length >= 12 && std::memcmp(bytes, identifier2, 12) == 0) {
        setError("KTX: a KTX 2 file is not read by the KTX 1.1 decoder");
        return false;
    }
    if (length < 12 || std::memcmp(bytes, identifier, 12) != 0) {
        setError("KTX: no KTX 11 identifier");
        return false;
    }
    if (length < headerSize) {
        setError("KTX: file ends inside the header (holds %lld of %d bytes)", length, headerSize);
        return false;
    }
    const unsigned int endianness = readU32(bytes + endiannessOffset);
    if (endianness == bigEndian) {
        setError("KTX: big-endian files are not read");
        return false;
    }
    if (endianness != littleEndian) {
        setError("KTX: endianness word 0x%08x is neither byte order", endianness);
        return false;
    }
    header.glType = readU32(bytes + glTypeOffset);
    header.glTypeSize = readU32(bytes + glTypeSizeOffset);
    header.glFormat = readU32(bytes + glFormatOffset);
    header.glInternalFormat = readU32(bytes + glInternalFormatOffset);
    header.width = readU32(bytes + pixelWidthOffset);
    header.height = std::max(readU32(bytes + pixelHeightOffset), 1u);
    header.depth = std::max(readU32(bytes + pixelDepthOffset), 1u);
    header.arrayElements = readU32(bytes + arrayElementsOffset);
    header.faces = readU32(bytes + facesOffset);
    header.levels = std::max(readU32(bytes + levelsOffset), 1u);
    header.keyValueBytes = readU32(bytes + keyValueBytesOffset);
    return true;
}

// Tells whether the header's sizes, faces and layers are a picture the framework can hold.
bool shapeIsAcceptable(const Header& header)
{
    if (header.width == 0) {
        setError("KTX: image of width 0 is empty");
        return false;
    }
    if (header.faces != 1 && header.faces != 6) {
        setError("KTX: %u faces are neither a plain image nor a cube map", header.faces);
        return false;
    }
    if (header.depth > 1 && (header.arrayElements > 0 || header.faces != 1)) {
        setError("KTX: arrays and cube maps of 3D textures are not read");
        return false;
    }
    const long long limit = getLimits().maxImagePixels;
    const long long layers = static_cast<long long>(std::max(header.arrayElements, 1u)) *
                             header.faces * header.depth;
    if (header.width > limit || header.height > limit ||
        static_cast<long long>(header.width) * header.height > limit ||
        static_cast<long long>(header.width) * header.height * layers > limit) {
        setError("KTX: %u x %u texels in %lld layers exceed the limit of %lld pixels",
                 header.width, header.height, layers, limit);
        return false;
    }
    int chain = 1;
    for (unsigned int side = std::max(header.width, header.height); side > 1; side /= 2)
        chain++;
    if (header.levels > static_cast<unsigned int>(chain)) {
        setError("KTX: %u levels are more than the %d of the full chain", header.levels, chain);
        return false;
    }
    return true;
}

// Tells whether the key/value data holds KTXorientation with "T=d" (rows stored top first).
// Each pair is a 32-bit size, the key and its NUL, the value, padding to four bytes; a pair
// that runs past the data ends the search.
bool topRowFirst(const unsigned char* pairs, long long size)
{
    static const char key[] = "KTXorientation";
    long long at = 0;
    while (at + 4 <= size) {
        const long long pairSize = readU32(pairs + at);
        at += 4;
        if (pairSize > size - at)
            return false;
        const char* text = reinterpret_cast<const char*>(pairs + at);
        if (pairSize > static_cast<long long>(sizeof key) &&
            std::memcmp(text, key, sizeof key) == 0) {
            const std::string value(text + sizeof key, static_cast<size_t>(pairSize - sizeof key));
            return value.find("T=d") != std::string::npos;
        }
        at += padded4(pairSize);
    }
    return false;
}

// Reads the levels of one 2D image of BC blocks into a compressed image, each level's blocks
// after the last; null, with a reason, when a level runs past the file or is short.
Texture* readBlocks(const unsigned char* bytes, long long length, long long at,
                    const Header& header, const BlockFormatName& blocks)
{
    if (header.arrayElements > 0 || header.faces != 1 || header.depth > 1) {
        setError("KTX: compressed arrays, cube maps and 3D textures are not read");
        return nullptr;
    }
    long long total = 0;
    for (unsigned int level = 0; level < header.levels; level++) {
        const long long w = std::max(1u, header.width >> level);
        const long long h = std::max(1u, header.height >> level);
        total += (w + 3) / 4 * ((h + 3) / 4) * blocks.blockSize;
    }
    if (total > INT_MAX) {
        setError("KTX: %lld bytes of blocks are too many", total);
        return nullptr;
    }
    std::unique_ptr<CompressedTexture> image(new CompressedTexture(
        static_cast<int>(header.width), static_cast<int>(header.height), blocks.components,
        blocks.format, static_cast<int>(header.levels), static_cast<int>(total)));
    if (!image->getData()) {
        setError("KTX: cannot allocate %lld bytes", total);
        return nullptr;
    }
    long long out = 0;
    for (unsigned int level = 0; level < header.levels; level++) {
        const long long w = std::max(1u, header.width >> level);
        const long long h = std::max(1u, header.height >> level);
        const long long need = (w + 3) / 4 * ((h + 3) / 4) * blocks.blockSize;
        if (length - at < 4 || readU32(bytes + at) < need || length - at - 4 < need) {
            setError("KTX: level %u holds fewer than its %lld bytes", level, need);
            return nullptr;
        }
        const long long imageSize = readU32(bytes + at);
        std::memcpy(image->getData() + out, bytes + at + 4, static_cast<size_t>(need));
        out += need;
        at += 4 + padded4(imageSize);
    }
    std::string description = std::string("KTX, ") + blocks.name;
    if (header.levels > 1)
        description += ", " + std::to_string(header.levels) + " levels";
    image->setDescription(description);
    return image.release();
}

// Returns the channel type of an uncompressed glType with its glTypeSize; false, with a
// reason, for another type or a size that does not match it.
bool chooseChannel(const Header& header, ChannelType& channel)
{
    switch (header.glType) {
    case GL_UNSIGNED_BYTE: channel = ChannelType::u8; break;
    case GL_UNSIGNED_SHORT: channel = ChannelType::u16; break;
    case GL_HALF_FLOAT: channel = ChannelType::f16; break;
    case GL_FLOAT: channel = ChannelType::f32; break;
    default:
        setError("KTX: glType 0x%04x is not read", header.glType);
        return false;
    }
    if (header.glTypeSize != static_cast<unsigned int>(channelBytes(channel))) {
        setError("KTX: glTypeSize %u does not fit glType 0x%04x", header.glTypeSize,
                 header.glType);
        return false;
    }
    return true;
}

// Returns the name of a channel type in descriptions.
const char* channelName(ChannelType channel)
{
    switch (channel) {
    case ChannelType::u8: return "8-bit";
    case ChannelType::u16: return "16-bit";
    case ChannelType::f16: return "half-float";
    case ChannelType::f32: return "float";
    }
    return "";
}

// Returns the shape of an uncompressed file's image.
ImageShape shapeOf(const Header& header, int components, ChannelType channel)
{
    ImageShape shape;
    shape.width = static_cast<int>(header.width);
    shape.height = static_cast<int>(header.height);
    shape.numComponents = components;
    shape.channel = channel;
    shape.levels = static_cast<int>(header.levels);
    const int elements = static_cast<int>(header.arrayElements);
    if (header.depth > 1) {
        shape.kind = LayerKind::volume;
        shape.layers = static_cast<int>(header.depth);
    } else if (header.faces == 6) {
        shape.kind = elements > 0 ? LayerKind::cubeArray : LayerKind::cubeMap;
        shape.layers = 6 * std::max(elements, 1);
    } else if (elements > 0) {
        shape.kind = LayerKind::array;
        shape.layers = elements;
    }
    return shape;
}

// Reads every level of an uncompressed file into a new image of its layers, the rows of each
// layer reversed when flip is set; null, with a reason, when a level runs past the file or is
// short, or the image cannot be allocated.
Texture* readTexels(const unsigned char* bytes, long long length, long long at,
                    const Header& header, const PixelFormatName& pixels, ChannelType channel,
                    bool flip)
{
    const ImageShape shape = shapeOf(header, pixels.components, channel);
    std::unique_ptr<Texture> image(new Texture(shape));
    if (!image->getData()) {
        setError("KTX: cannot allocate %d layers of %d x %d texels", shape.layers, shape.width,
                 shape.height);
        return nullptr;
    }
    image->setFormat(pixels.format);
    const long long texelBytes = static_cast<long long>(pixels.components) * channelBytes(channel);
    for (int level = 0; level < shape.levels; level++) {
        const int w = image->levelWidth(level);
        const int h = image->levelHeight(level);
        const int layers = image->levelLayers(level);
        const long long row = w * texelBytes;
        const long long stride = padded4(row);
        const long long need = stride * h * layers;
        if (length - at < 4 || length - at - 4 < need) {
            setError("KTX: level %d runs past the end of the file (needs %lld bytes)", level, need);
            return nullptr;
        }
        const long long imageSize = readU32(bytes + at);
        // A cube map that is no array gives the size of one face.
        const long long given = shape.kind == LayerKind::cubeMap ? imageSize * 6 : imageSize;
        if (given < need) {
            setError("KTX: level %d holds %lld bytes of its %lld", level, given, need);
            return nullptr;
        }
        const unsigned char* source = bytes + at + 4;
        for (int layer = 0; layer < layers; layer++) {
            unsigned char* dest = image->pixels(level, layer);
            for (int y = 0; y < h; y++, source += stride) {
                const int to = flip ? h - 1 - y : y;
                std::memcpy(dest + to * row, source, static_cast<size_t>(row));
            }
        }
        at += 4 + padded4(need);
    }
    std::string description = std::string("KTX, ") + channelName(channel) + " " + pixels.name;
    if (shape.levels > 1)
        description += ", " + std::to_string(shape.levels) + " levels";
    image->setDescription(description);
    return image.release();
}

} // namespace

Texture* KtxLoader::load(Data& data)
{
    const unsigned char* bytes = data.getPtrAt(0);
    const long long length = data.isOk() ? data.getLength() : 0;
    Header header;
    if (!bytes || !readHeader(bytes, length, header) || !shapeIsAcceptable(header))
        return nullptr;
    if (header.keyValueBytes > length - headerSize) {
        setError("KTX: %u bytes of key/value data run past the file", header.keyValueBytes);
        return nullptr;
    }
    const bool flip = topRowFirst(bytes + headerSize, header.keyValueBytes);
    const long long at = headerSize + static_cast<long long>(header.keyValueBytes);

    if (header.glType == 0 || header.glFormat == 0) {
        for (const BlockFormatName& blocks : blockFormats) {
            if (blocks.format == header.glInternalFormat)
                return readBlocks(bytes, length, at, header, blocks);
        }
        setError("KTX: compressed format 0x%04x is not read", header.glInternalFormat);
        return nullptr;
    }
    ChannelType channel = ChannelType::u8;
    if (!chooseChannel(header, channel))
        return nullptr;
    for (const PixelFormatName& pixels : pixelFormats) {
        if (pixels.format == header.glFormat)
            return readTexels(bytes, length, at, header, pixels, channel, flip);
    }
    setError("KTX: glFormat 0x%04x is not read", header.glFormat);
    return nullptr;
}

} // namespace vitrel
