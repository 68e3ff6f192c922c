#include "texture/Texture.h"

#include "ext/EntryPoints.h"

#include <GL/glu.h>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vitrel {

namespace {

// Returns the GL pixel format of an uncompressed image with this many components.
GLenum formatForComponents(int numComponents)
{
    switch (numComponents) {
    case 1: return GL_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return static_cast<GLenum>(-1);
    }
}

// No GL takes a level index past 30 (its texture sizes are 31-bit numbers), so the compressed
// upload sends at most 31 levels: a lying level count cannot keep it busy.
const int maxGlLevels = 31;

// Allocates size bytes from the C heap, zero-filled when zeroed is true, or returns null when
// size is not positive or does not fit in 32 signed bits. Zeroed blocks come from calloc so
// that a large block that is mostly never written costs no memory until it is touched.
unsigned char* allocatePixels(long long size, bool zeroed)
{
    if (size <= 0 || size > static_cast<long long>(INT_MAX))
        return nullptr;
    void* block = zeroed ? std::calloc(static_cast<size_t>(size), 1)
                         : std::malloc(static_cast<size_t>(size));
    return static_cast<unsigned char*>(block);
}

// Returns the internal format an uncompressed upload passes: the component count, except
// that a one-component image is an alpha image and must arrive as one (a count of 1 would
// make the GL store luminance and lose the values).
GLint internalFormat(int numComponents)
{
    return numComponents == 1 ? GL_ALPHA : numComponents;
}

} // namespace

Texture::Texture() = default;

Texture::Texture(int width, int height, int numComponents, bool zeroed)
    : width(width), height(height), numComponents(numComponents),
      format(formatForComponents(numComponents)), levels(1)
{
    // Each factor is at most 2^31 - 1, so the product is built in two checked steps: the
    // pixel count fits in 64 bits, and once it is known to fit in 31 the byte count does too.
    long long size = 0;
    if (width > 0 && height > 0 && numComponents > 0) {
        long long pixels = static_cast<long long>(width) * height;
        if (pixels <= INT_MAX)
            size = pixels * numComponents;
    }
    data = allocatePixels(size, zeroed);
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
    GLint internal = internalFormat(numComponents);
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
    if (!glCompressedTexImage2DARB || !data)
        return false;

    long long blockSize =
        (format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
            ? 8 : 16;
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    else if (mipmap)
        glTexParameteri(target, GL_GENERATE_MIPMAP, 1);

    long long w = width;
    long long h = height;
    long long offset = 0;
    for (int i = 0; i < count; i++) {
        if (w == 0)
            w = 1;
        if (h == 0)
            h = 1;
        long long size = ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        // Never read past the bytes the image holds, whatever its level count says.
        if (offset + size > dataSize)
            break;
        glCompressedTexImage2DARB(target, i, format, static_cast<GLsizei>(w),
                                  static_cast<GLsizei>(h), 0, static_cast<GLsizei>(size),
                                  data + offset);
        offset += size;
        w /= 2;
        h /= 2;
    }
    return true;
}

} // namespace vitrel
