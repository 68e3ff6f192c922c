#include "texture/Texture.h"

#include "core/Error.h"
#include "platform/Memory.h"
#include "texture/decoders/CompressedFormats.h"
#include "texture/uploads/Uploads.h"

#include <GL/glext.h>
#include <atomic>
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

// The uploads of the GL library, once it has installed them.
std::atomic<const TextureUploads*> glUploads{nullptr};

// Returns the installed uploads, or null with the reason when no GL library installed any.
const TextureUploads* uploadsOrReason()
{
    const TextureUploads* uploads = glUploads.load(std::memory_order_acquire);
    if (!uploads)
        setError("uploads need the framework's GL library (vitrel-gl), which is not linked");
    return uploads;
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

bool Texture::upload(GLenum target, bool mipmap)
{
    // GLU reads the pixels it is given without looking, so an image without pixel memory is
    // never handed to the GL.
    if (!data)
        return false;
    const TextureUploads* uploads = uploadsOrReason();
    return uploads && uploads->plain(*this, target, mipmap);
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
    const TextureUploads* uploads = uploadsOrReason();
    return uploads && uploads->compressed(*this, target, mipmap);
}

void installTextureUploads(const TextureUploads* uploads)
{
    glUploads.store(uploads, std::memory_order_release);
}

const TextureUploads* installedTextureUploads()
{
    return glUploads.load(std::memory_order_acquire);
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
