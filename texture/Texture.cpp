#include "texture/Texture.h"

#include "core/Error.h"
#include "platform/Memory.h"
#include "texture/decoders/CompressedFormats.h"
#include "texture/uploads/Uploads.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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

} // namespace

Texture::Texture() = default;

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
    if (!data || compressed || y < 0 || y >= height)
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

Texture* decompressTexture(const Texture& image)
{
    if (!image.isCompressed()) {
        setError("image is not compressed");
        return nullptr;
    }
    const CompressedFormat* known = findCompressedFormat(image.getFormat());
    if (!known) {
        setError("compressed format 0x%04x is not decoded", static_cast<unsigned>(image.getFormat()));
        return nullptr;
    }
    const int w = image.getWidth();
    const int h = image.getHeight();
    std::unique_ptr<Texture> decoded(new Texture(w, h, 4));
    if (!decoded->getData()) {
        setError("cannot allocate %d x %d texels", w, h);
        return nullptr;
    }
    if (!image.getData()) {
        setError("compressed image holds no blocks");
        return nullptr;
    }
    if (!decodeLevel(*known, image.getData(), image.getDataSize(), w, h, decoded->getData()))
        return nullptr;
    decoded->setDescription(image.getDescription());
    return decoded.release();
}

} // namespace vitrel
