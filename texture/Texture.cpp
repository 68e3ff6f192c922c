#include "texture/Texture.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "platform/Memory.h"
#include "texture/decoders/BlockDecoder.h"
#include "texture/upload/TexelUpload.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace vitrel {

namespace {

// Returns the GL pixel format of an uncompressed image with this many components.
GLenum formatForComponents(int numComponents)
{
    switch (numComponents) {
    case 1: return GL_ALPHA;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return static_cast<GLenum>(-1);
    }
}

// No GL takes a level index past 30 (its texture sizes are 31-bit numbers), so the compressed
// upload sends at most 31 levels: a lying level count cannot keep it busy.
const int maxGlLevels = 31;

// What the framework knows of a compressed GL format: the blocks that the software decoder
// reads for it, and what the driver must offer to take it as it is.
struct CompressedFormat {
    GLenum format;
    BlockFormat blocks;
    const char* extensions[2];  // each one needed (null: none more)
    bool srgb;                  // decoded texels are sRGB-encoded
    bool opaque;                // an RGB form: alpha is 1 everywhere
};

const char* const s3tc = "GL_EXT_texture_compression_s3tc";
const char* const srgbExtension = "GL_EXT_texture_sRGB";
const char* const rgtc = "GL_ARB_texture_compression_rgtc";
const char* const bptc = "GL_ARB_texture_compression_bptc";

const CompressedFormat compressedFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgbExtension}, true, true},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_RED_RGTC1, BlockFormat::bc4, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, BlockFormat::bc4s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RG_RGTC2, BlockFormat::bc5, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, BlockFormat::bc5s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, BlockFormat::bc6h, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, BlockFormat::bc6hs, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, true, false},
};

// Returns what is known of a compressed format, or null for one the framework does not know.
const CompressedFormat* findCompressedFormat(GLenum format)
{
    for (const CompressedFormat& known : compressedFormats) {
        if (known.format == format)
            return &known;
    }
    return nullptr;
}

// Tells whether the driver takes the blocks of a known format as they are.
// Returns the name OpenGL ES gives the extension of a desktop name, or null where it has
// the same name (S3TC) or none.
const char* esExtensionName(const char* extension)
{
    if (extension == srgbExtension)
        return "GL_EXT_texture_compression_s3tc_srgb";
    if (extension == rgtc)
        return "GL_EXT_texture_compression_rgtc";
    if (extension == bptc)
        return "GL_EXT_texture_compression_bptc";
    return nullptr;
}

// Tells whether the driver offers one extension that a format needs, under the name of the
// current context's API.
bool offers(const char* extension)
{
    if (esTextures()) {
        const char* esName = esExtensionName(extension);
        return isExtensionSupported(esName ? esName : extension);
    }
    return isExtensionSupported(extension);
}

// Returns the entry point that sends compressed levels in the current context: the core one
// in core and ES contexts, the ARB one in compatibility contexts.
PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedImageEntryPoint()
{
    return modernTextures() ? glCompressedTexImage2D : glCompressedTexImage2DARB;
}

bool driverTakes(const CompressedFormat& known)
{
    if (!compressedImageEntryPoint())
        return false;
    for (const char* extension : known.extensions) {
        if (extension && !offers(extension))
            return false;
    }
    return true;
}

// Decodes one level of w x h texels of a known format into rgba (w * h * 4 bytes), alpha made
// opaque for an RGB form; false, with the decoder's reason, when size bytes hold too few blocks.
bool decodeLevel(const CompressedFormat& known, const unsigned char* blocks, long long size,
                 int w, int h, unsigned char* rgba)
{
    if (!decodeBlocks(known.blocks, blocks, static_cast<size_t>(size), w, h, rgba))
        return false;
    if (known.opaque) {
        for (size_t i = 3; i < static_cast<size_t>(w) * h * 4; i += 4)
            rgba[i] = 255;
    }
    return true;
}

// Allocates size bytes freed with std::free, zero-filled when zeroed is true, or returns null
// when size is not positive or does not fit in 32 signed bits. Blocks a decoder fills whole are
// large blocks of the platform (huge pages, so filling them faults once per 2 MiB); zeroed
// blocks come from calloc so that a large block that is mostly never written costs no memory
// until it is touched.
unsigned char* allocatePixels(long long size, bool zeroed)
{
    if (size <= 0 || size > static_cast<long long>(INT_MAX))
        return nullptr;
    void* block = zeroed ? std::calloc(static_cast<size_t>(size), 1)
                         : platform::allocateBlock(static_cast<size_t>(size));
    return static_cast<unsigned char*>(block);
}

// Returns the byte count of width x height pixels of numComponents bytes, or 0 when a factor
// is not positive or the pixel count does not fit in 31 bits. Each factor is at most
// 2^31 - 1, so the product is built in two checked steps: the pixel count fits in 64 bits,
// and once it is known to fit in 31 the byte count does too.
long long pixelBytes(int width, int height, int numComponents)
{
    if (width <= 0 || height <= 0 || numComponents <= 0)
        return 0;
    long long pixels = static_cast<long long>(width) * height;
    return pixels <= INT_MAX ? pixels * numComponents : 0;
}

// Returns the internal format an uncompressed upload passes: the component count, except
// that a one-component alpha image must arrive as one (a count of 1 would make the GL store
// luminance and lose the values). Only an image of its own kind (a subclass) holds one
// component of another format, GL_LUMINANCE, and keeps the count.
GLint internalFormat(int numComponents, GLenum format)
{
    return numComponents == 1 && format == GL_ALPHA ? GL_ALPHA : numComponents;
}

// Returns the number of levels in the full chain of a width x height image.
int chainLength(int width, int height)
{
    int chain = 1;
    for (int side = width > height ? width : height; side > 1; side /= 2)
        chain++;
    return chain;
}

// Tells whether the layer count fits what the layers are.
bool layersFitKind(int layers, LayerKind kind)
{
    switch (kind) {
    case LayerKind::single: return layers == 1;
    case LayerKind::cubeMap: return layers == 6;
    case LayerKind::cubeArray: return layers % 6 == 0;
    case LayerKind::array:
    case LayerKind::volume: return true;
    }
    return false;
}

// Returns the byte count of every level and layer of the shape, or 0 when the shape is not
// one an image can hold or its bytes do not fit in 31 bits.
long long shapeBytes(const ImageShape& shape)
{
    if (shape.width <= 0 || shape.height <= 0 || shape.numComponents < 1 ||
        shape.numComponents > 4 || shape.layers <= 0 || shape.levels <= 0 ||
        shape.levels > chainLength(shape.width, shape.height) ||
        !layersFitKind(shape.layers, shape.kind))
        return 0;
    const long long texelBytes = static_cast<long long>(shape.numComponents) *
                                 channelBytes(shape.channel);
    long long total = 0;
    for (int level = 0; level < shape.levels; level++) {
        long long w = shape.width >> level > 0 ? shape.width >> level : 1;
        long long h = shape.height >> level > 0 ? shape.height >> level : 1;
        // Each factor is below 2^31 and the sum is checked at every step, so nothing
        // overflows 64 bits before the check.
        long long levelBytes = w * h;
        if (levelBytes > INT_MAX)
            return 0;
        levelBytes *= texelBytes;
        if (levelBytes > INT_MAX)
            return 0;
        const long long layersHere =
            shape.kind == LayerKind::volume && (shape.layers >> level) > 0 ? shape.layers >> level
            : shape.kind == LayerKind::volume                             ? 1
                                                                          : shape.layers;
        levelBytes *= layersHere;
        if (levelBytes > INT_MAX)
            return 0;
        total += levelBytes;
        if (total > INT_MAX)
            return 0;
    }
    return total;
}

// Returns the GL pixel format of an image of wider channels with this many components: grey
// for one or two.
GLenum wideFormatForComponents(int numComponents)
{
    if (numComponents == 1)
        return GL_LUMINANCE;
    return formatForComponents(numComponents);
}

// Returns the target an image of the layer kind goes up to, given the target asked for: the
// asked one when it fits the kind, else 0.
bool targetFitsKind(GLenum target, LayerKind kind)
{
    switch (kind) {
    case LayerKind::single:
        return target != GL_TEXTURE_3D && target != GL_TEXTURE_2D_ARRAY &&
               target != GL_TEXTURE_CUBE_MAP && target != GL_TEXTURE_CUBE_MAP_ARRAY;
    case LayerKind::array: return target == GL_TEXTURE_2D_ARRAY;
    case LayerKind::cubeMap: return target == GL_TEXTURE_CUBE_MAP;
    case LayerKind::cubeArray: return target == GL_TEXTURE_CUBE_MAP_ARRAY;
    case LayerKind::volume: return target == GL_TEXTURE_3D;
    }
    return false;
}

// Returns a new block of count half floats made from count 16-bit normalised values, for a
// context that has half-float textures but no 16-bit normalised ones; null when it cannot be
// allocated.
std::unique_ptr<unsigned short[]> shortsAsHalves(const unsigned char* source, long long count)
{
    std::unique_ptr<unsigned short[]> halves(new (std::nothrow)
                                                 unsigned short[static_cast<size_t>(count)]);
    if (!halves)
        return halves;
    for (long long i = 0; i < count; i++) {
        unsigned short value;
        std::memcpy(&value, source + i * 2, 2);
        halves[static_cast<size_t>(i)] = floatToHalf(value / 65535.0f);
    }
    return halves;
}

// Asks the GL to build the chain below level 0 of the bound texture of target, as the
// context can: glGenerateMipmap (or its EXT form), else nothing (the caller has set
// GL_GENERATE_MIPMAP before the levels went up).
void generateChain(GLenum target)
{
    if (glGenerateMipmap)
        glGenerateMipmap(target);
    else if (glGenerateMipmapEXT)
        glGenerateMipmapEXT(target);
}

} // namespace

int channelBytes(ChannelType channel)
{
    switch (channel) {
    case ChannelType::u8: return 1;
    case ChannelType::u16:
    case ChannelType::f16: return 2;
    case ChannelType::f32: return 4;
    }
    return 1;
}

float halfToFloat(unsigned short half)
{
    const unsigned sign = static_cast<unsigned>(half >> 15) << 31;
    unsigned exponent = (half >> 10) & 0x1f;
    unsigned mantissa = half & 0x3ff;
    unsigned bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A subnormal half is a normal float: shift the mantissa up to its leading one.
        exponent = 113;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            exponent--;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

unsigned short floatToHalf(float value)
{
    unsigned bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned sign = (bits >> 16) & 0x8000;
    const unsigned exponent = (bits >> 23) & 0xff;
    unsigned mantissa = bits & 0x7fffff;
    if (exponent == 0xff)
        return static_cast<unsigned short>(sign | 0x7c00 | (mantissa ? 0x200 : 0));
    const int e = static_cast<int>(exponent) - 112;
    if (e >= 0x1f)
        return static_cast<unsigned short>(sign | 0x7c00);
    if (e <= 0) {
        // Subnormal or zero: shift in the implicit one, then round to nearest even.
        if (e < -10)
            return static_cast<unsigned short>(sign);
        mantissa |= 0x800000;
        const int shift = 14 - e;
        unsigned half = mantissa >> shift;
        const unsigned rest = mantissa & ((1u << shift) - 1);
        const unsigned halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            half++;
        return static_cast<unsigned short>(sign | half);
    }
    unsigned half = (static_cast<unsigned>(e) << 10) | (mantissa >> 13);
    const unsigned rest = mantissa & 0x1fff;
    // A carry out of the mantissa steps the exponent, up to infinity: still the right answer.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        half++;
    return static_cast<unsigned short>(sign | half);
}

Texture::Texture() = default;

Texture::Texture(const ImageShape& shape, bool zeroed)
    : width(shape.width), height(shape.height), numComponents(shape.numComponents),
      format(shape.channel == ChannelType::u8 ? formatForComponents(shape.numComponents)
                                               : wideFormatForComponents(shape.numComponents)),
      levels(shape.levels), channel(shape.channel), layers(shape.layers), layerKind(shape.kind)
{
    long long size = shapeBytes(shape);
    data = allocatePixels(size, zeroed);
    if (data)
        dataSize = size;
}

GLenum Texture::getPixelType() const
{
    switch (channel) {
    case ChannelType::u8: return GL_UNSIGNED_BYTE;
    case ChannelType::u16: return GL_UNSIGNED_SHORT;
    case ChannelType::f16: return GL_HALF_FLOAT;
    case ChannelType::f32: return GL_FLOAT;
    }
    return GL_UNSIGNED_BYTE;
}

int Texture::levelWidth(int level) const
{
    if (level < 0 || level > 30)
        return 0;
    return width >> level > 0 ? width >> level : 1;
}

int Texture::levelHeight(int level) const
{
    if (level < 0 || level > 30)
        return 0;
    return height >> level > 0 ? height >> level : 1;
}

int Texture::levelLayers(int level) const
{
    if (level < 0 || level > 30)
        return 0;
    if (layerKind != LayerKind::volume)
        return layers;
    return layers >> level > 0 ? layers >> level : 1;
}

long long Texture::layerBytes(int level) const
{
    if (compressed || !data || level < 0 || level >= levels)
        return -1;
    return static_cast<long long>(levelWidth(level)) * levelHeight(level) * numComponents *
           channelBytes(channel);
}

long long Texture::layerOffset(int level, int layer) const
{
    if (layerBytes(level) < 0 || layer < 0 || layer >= levelLayers(level))
        return -1;
    long long offset = 0;
    for (int i = 0; i < level; i++)
        offset += layerBytes(i) * levelLayers(i);
    return offset + layerBytes(level) * layer;
}

unsigned char* Texture::pixels(int level, int layer) const
{
    long long offset = layerOffset(level, layer);
    return offset < 0 ? nullptr : data + offset;
}

Texture::Texture(int width, int height, int numComponents, bool zeroed)
    : width(width), height(height), numComponents(numComponents),
      format(formatForComponents(numComponents)), levels(1)
{
    long long size = pixelBytes(width, height, numComponents);
    data = allocatePixels(size, zeroed);
    if (data)
        dataSize = size;
}

Texture::Texture(int width, int height, int numComponents, unsigned char* block)
    : width(width), height(height), numComponents(numComponents),
      format(formatForComponents(numComponents)), levels(1)
{
    long long size = pixelBytes(width, height, numComponents);
    if (size <= 0 || size > static_cast<long long>(INT_MAX)) {
        std::free(block);
        return;
    }
    data = block;
    if (data)
        dataSize = size;
}

Texture::~Texture()
{
    std::free(data);
}

void Texture::putLine(int y, const unsigned int* row)
{
    // A compressed image holds blocks, not rows: a row would land anywhere in them, or past
    // their end.
    if (!data || compressed || channel != ChannelType::u8 || y < 0 || y >= height)
        return;
    const unsigned char* source = reinterpret_cast<const unsigned char*>(row);
    unsigned char* dest = data + static_cast<size_t>(y) * width * numComponents;
    switch (numComponents) {
    case 4:
        std::memcpy(dest, source, static_cast<size_t>(width) * 4);
        break;
    case 3:
        for (int x = 0; x < width; x++, source += 4, dest += 3) {
            dest[0] = source[0];
            dest[1] = source[1];
            dest[2] = source[2];
        }
        break;
    case 2:
        for (int x = 0; x < width; x++, source += 4) {
            *dest++ = source[0];
            *dest++ = source[3];
        }
        break;
    case 1:
        for (int x = 0; x < width; x++, source += 4)
            *dest++ = source[0];
        break;
    default:
        break;
    }
}

bool Texture::isPlain() const
{
    return channel == ChannelType::u8 && layers == 1 && levels == 1 && preferredInternal == 0;
}

bool Texture::uploadWide(GLenum target, bool mipmap)
{
    if (!ensureEntryPoints())
        return false;
    if (!targetFitsKind(target, layerKind)) {
        setError("an image of %d layers cannot go up to texture target 0x%04x", layers,
                 static_cast<unsigned>(target));
        return false;
    }
    if (!offersTarget(target)) {
        setError("the context has no textures of target 0x%04x", static_cast<unsigned>(target));
        return false;
    }
    WideFormat chosen = chooseInternalFormat(numComponents, format, getPixelType(),
                                             preferredInternal);
    // 16-bit normalised texels go up as half floats where the context has only those.
    std::unique_ptr<unsigned short[]> halves;
    if (!chosen.internal && channel == ChannelType::u16) {
        chosen = chooseInternalFormat(numComponents, format, GL_HALF_FLOAT, 0);
        if (chosen.internal) {
            halves = shortsAsHalves(data, dataSize / 2);
            if (!halves) {
                setError("cannot allocate %lld half floats", dataSize / 2);
                return false;
            }
        }
    }
    if (!chosen.internal) {
        setError("the context has no texture format for %d channels of GL type 0x%04x",
                 numComponents, static_cast<unsigned>(getPixelType()));
        return false;
    }
    const unsigned char* base = halves ? reinterpret_cast<const unsigned char*>(halves.get())
                                       : data;
    const GLenum bound = parameterTarget(target);
    const bool generate = mipmap && levels == 1;
    if (generate && !glGenerateMipmap && !glGenerateMipmapEXT && !modernTextures())
        glTexParameteri(bound, GL_GENERATE_MIPMAP, 1);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int count = mipmap ? levels : 1;
    const bool faces = layerKind == LayerKind::cubeMap;
    for (int level = 0; level < count; level++) {
        for (int layer = 0; layer < (faces ? 6 : 1); layer++) {
            const GLenum levelTarget = faces ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer : target;
            specifyWideLevel(levelTarget, level, chosen, levelWidth(level), levelHeight(level),
                             levelLayers(level), base + layerOffset(level, layer));
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A face's chain waits for the other faces: the cube map's creator generates it.
    if (generate && !isCubeMapFace(target))
        generateChain(bound);
    // A chain given short ends at its last level, so that the texture is complete.
    if (count > 1)
        glTexParameteri(bound, GL_TEXTURE_MAX_LEVEL, count - 1);
    return true;
}

bool Texture::upload(GLenum target, bool mipmap)
{
    // GLU reads the pixels it is given without looking, so an image without pixel memory is
    // never handed to the GL.
    if (!data)
        return false;
    if (!isPlain())
        return uploadWide(target, mipmap);
    GLint internal = internalFormat(numComponents, format);
    // A core or ES context has neither GLU's mipmaps nor unsized formats: level 0 goes up in
    // the sized format and the GL builds the chain. A face's chain waits for the other
    // faces: the cube map's creator generates it once all six are there.
    if (modernTextures()) {
        specifyLevel(target, 0, internal, width, height, format, data);
        if (mipmap && !isCubeMapFace(target))
            generateMipmaps(target);
        return true;
    }
    if (target == GL_TEXTURE_1D) {
        if (mipmap)
            gluBuild1DMipmaps(target, internal, width, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage1D(target, 0, internal, width, 0, format, GL_UNSIGNED_BYTE, data);
    } else {
        if (mipmap)
            gluBuild2DMipmaps(target, internal, width, height, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(target, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    }
    return true;
}

CompressedTexture::CompressedTexture(int width, int height, int numComponents, GLenum format,
                                     int levels, int size, bool zeroed)
{
    this->width = width;
    this->height = height;
    this->numComponents = numComponents;
    this->format = format;
    this->levels = levels;
    this->compressed = true;
    data = allocatePixels(size, zeroed);
    if (data)
        dataSize = size;
}

bool CompressedTexture::upload(GLenum target, bool mipmap)
{
    if (!data)
        return false;
    // Without a current context there is nothing to upload to; the reason is set.
    if (!ensureEntryPoints())
        return false;
    // A known format the driver does not take goes up as texels the software decoder makes;
    // an unknown one can only go up as it is.
    const CompressedFormat* known = findCompressedFormat(format);
    const bool direct = known ? driverTakes(*known) : compressedImageEntryPoint() != nullptr;
    if (!direct && !known) {
        setError("compressed format 0x%04x needs the driver's compressed-image entry point",
                 static_cast<unsigned>(format));
        return false;
    }

    // BC6H decodes to half floats, sent as such where the context has half-float textures.
    WideFormat halfFormat;
    const bool halves = !direct && (known->blocks == BlockFormat::bc6h ||
                                    known->blocks == BlockFormat::bc6hs);
    if (halves)
        halfFormat = chooseInternalFormat(3, GL_RGB, GL_HALF_FLOAT, 0);
    if (halfFormat.internal)
        return uploadHalfFloatLevels(target, mipmap, halfFormat);

    // Room for the decoded top level, which no smaller level outgrows.
    std::unique_ptr<Texture> texels;
    if (!direct) {
        texels.reset(new Texture(width, height, 4));
        if (!texels->getData()) {
            setError("cannot allocate %d x %d decoded texels", width, height);
            return false;
        }
    }

    long long blockSize = known ? blockBytes(known->blocks) : 16;
    const bool modern = modernTextures();
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    else if (mipmap && !modern)
        glTexParameteri(target, GL_GENERATE_MIPMAP, 1);

    GLint decodedFormat = GL_RGBA8;
    GLint alignment = 4;
    if (!direct) {
        // sRGB textures belong to every core and ES version the framework runs on.
        if (known->srgb && (modern || isExtensionSupported(srgbExtension)))
            decodedFormat = GL_SRGB8_ALPHA8;
        // Decoded rows are whole 4-byte texels: any alignment up to 4 reads them right.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    long long w = width;
    long long h = height;
    long long offset = 0;
    int sent = 0;
    for (int i = 0; i < count; i++) {
        if (w == 0)
            w = 1;
        if (h == 0)
            h = 1;
        long long size = ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        // Never read past the bytes the image holds, whatever its level count says.
        if (offset + size > dataSize)
            break;
        if (direct) {
            compressedImageEntryPoint()(target, i, format, static_cast<GLsizei>(w),
                                        static_cast<GLsizei>(h), 0,
                                        static_cast<GLsizei>(size), data + offset);
        } else {
            if (!decodeLevel(*known, data + offset, size, static_cast<int>(w),
                             static_cast<int>(h), texels->getData()))
                break;
            glTexImage2D(target, i, decodedFormat, static_cast<GLsizei>(w),
                         static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels->getData());
        }
        offset += size;
        w /= 2;
        h /= 2;
        sent++;
    }
    if (!direct)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A core or ES context cannot always generate levels below compressed ones (ES never
    // can), and may lack glGetTexLevelParameteriv to find them: the levels sent are the
    // chain, so that the texture is complete.
    if (modern && mipmap)
        glTexParameteri(parameterTarget(target), GL_TEXTURE_MAX_LEVEL, sent > 0 ? sent - 1 : 0);
    return true;
}

namespace {

// Returns a float channel as 0 to 255: clamped to [0, 1], NaN as 0, rounded.
unsigned char floatToByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<unsigned char>(value * 255.0f + 0.5f);
}

} // namespace

Texture* eightBitCopy(const Texture& image, int level, int layer)
{
    const unsigned char* source = image.pixels(level, layer);
    if (!source) {
        setError("image holds no pixels of level %d, layer %d", level, layer);
        return nullptr;
    }
    const int w = image.levelWidth(level);
    const int h = image.levelHeight(level);
    std::unique_ptr<Texture> copy(new Texture(w, h, image.getNumComponents()));
    if (!copy->getData()) {
        setError("cannot allocate %d x %d pixels", w, h);
        return nullptr;
    }
    copy->setFormat(image.getFormat());
    copy->setDescription(image.getDescription());
    unsigned char* out = copy->getData();
    const long long count = copy->getDataSize();
    for (long long i = 0; i < count; i++) {
        switch (image.getChannelType()) {
        case ChannelType::u8: out[i] = source[i]; break;
        case ChannelType::u16: {
            unsigned short v;
            std::memcpy(&v, source + i * 2, 2);
            out[i] = static_cast<unsigned char>((v * 255u + 32767u) / 65535u);
            break;
        }
        case ChannelType::f16: {
            unsigned short v;
            std::memcpy(&v, source + i * 2, 2);
            out[i] = floatToByte(halfToFloat(v));
            break;
        }
        case ChannelType::f32: {
            float v;
            std::memcpy(&v, source + i * 4, 4);
            out[i] = floatToByte(v);
            break;
        }
        }
    }
    return copy.release();
}

namespace {

// Decodes one level of BC6H blocks (size bytes from blocks) into a new image of three half
// floats a texel.
Texture* decompressBc6h(const unsigned char* blocks, long long size, int width, int height,
                        bool isSigned)
{
    ImageShape shape;
    shape.width = width;
    shape.height = height;
    shape.numComponents = 3;
    shape.channel = ChannelType::f16;
    std::unique_ptr<Texture> decoded(new Texture(shape));
    if (!decoded->getData()) {
        setError("cannot allocate %d x %d texels", shape.width, shape.height);
        return nullptr;
    }
    if (!decodeBc6hHalves(isSigned, blocks, static_cast<size_t>(size), shape.width,
                          shape.height, reinterpret_cast<unsigned short*>(decoded->getData())))
        return nullptr;
    return decoded.release();
}

} // namespace

bool CompressedTexture::uploadHalfFloatLevels(GLenum target, bool mipmap,
                                              const WideFormat& chosen)
{
    const bool isSigned = findCompressedFormat(format)->blocks == BlockFormat::bc6hs;
    ImageShape shape;
    shape.width = width;
    shape.height = height;
    shape.numComponents = 3;
    shape.channel = ChannelType::f16;
    Texture texels(shape);
    if (!texels.getData()) {
        setError("cannot allocate %d x %d decoded texels", width, height);
        return false;
    }
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    unsigned short* out = reinterpret_cast<unsigned short*>(texels.getData());
    long long w = width;
    long long h = height;
    long long offset = 0;
    int sent = 0;
    for (int i = 0; i < count; i++) {
        w = w > 0 ? w : 1;
        h = h > 0 ? h : 1;
        const long long size = ((w + 3) / 4) * ((h + 3) / 4) * 16;
        if (offset + size > dataSize ||
            !decodeBc6hHalves(isSigned, data + offset, static_cast<size_t>(size),
                              static_cast<int>(w), static_cast<int>(h), out))
            break;
        specifyWideLevel(target, i, chosen, static_cast<int>(w), static_cast<int>(h), 1, out);
        offset += size;
        w /= 2;
        h /= 2;
        sent++;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (mipmap && levels < 1 && !isCubeMapFace(target))
        generateChain(parameterTarget(target));
    else if (mipmap && modernTextures())
        glTexParameteri(parameterTarget(target), GL_TEXTURE_MAX_LEVEL, sent > 0 ? sent - 1 : 0);
    return true;
}

Texture* decompressTexture(const Texture& image)
{
    return decompressLevel(image, 0);
}

Texture* decompressLevel(const Texture& image, int level)
{
    if (!image.isCompressed()) {
        setError("image is not compressed");
        return nullptr;
    }
    const CompressedFormat* known = findCompressedFormat(image.getFormat());
    if (!known) {
        setError("compressed format 0x%04x is not decoded",
                 static_cast<unsigned>(image.getFormat()));
        return nullptr;
    }
    if (level < 0 || level >= (image.getLevels() > 0 ? image.getLevels() : 1)) {
        setError("the image holds no level %d", level);
        return nullptr;
    }
    // The levels lie one after the other, each side halved and at least 1.
    const long long blockSize = blockBytes(known->blocks);
    long long w = image.getWidth();
    long long h = image.getHeight();
    long long offset = 0;
    for (int i = 0; i < level; i++) {
        offset += ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    if (!image.getData()) {
        setError("compressed image holds no blocks");
        return nullptr;
    }
    if (offset >= image.getDataSize()) {
        setError("compressed image holds no blocks of level %d", level);
        return nullptr;
    }
    const unsigned char* blocks = image.getData() + offset;
    const long long size = image.getDataSize() - offset;
    std::unique_ptr<Texture> decoded;
    if (known->blocks == BlockFormat::bc6h || known->blocks == BlockFormat::bc6hs) {
        decoded.reset(decompressBc6h(blocks, size, static_cast<int>(w), static_cast<int>(h),
                                     known->blocks == BlockFormat::bc6hs));
        if (!decoded)
            return nullptr;
    } else {
        decoded.reset(new Texture(static_cast<int>(w), static_cast<int>(h), 4));
        if (!decoded->getData()) {
            setError("cannot allocate %lld x %lld texels", w, h);
            return nullptr;
        }
        if (!decodeLevel(*known, blocks, size, static_cast<int>(w), static_cast<int>(h),
                         decoded->getData()))
            return nullptr;
    }
    decoded->setDescription(image.getDescription());
    return decoded.release();
}

} // namespace vitrel
