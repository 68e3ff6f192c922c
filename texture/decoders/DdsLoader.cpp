// Reads DirectDraw Surface files: the signature "DDS ", a 124-byte header, then the image data.
//
// Accepted: DXT1, DXT3 and DXT5 block data with any number of mipmap levels, kept as stored;
// uncompressed data of 3 bytes (blue, green, red) or, with the alpha flag, 4 bytes (blue,
// green, red, alpha) per pixel, rows padded to a multiple of four bytes, of which the top
// level is converted. loadCubemap reads the stored faces of a cube map one after another.
// Refused: a wrong signature, a file shorter than its header, any other four-character code,
// a width or height of 0, pictures of more than the pixel limit (Limits.h), compressed byte sizes
// that do not fit in 32 signed bits or exceed 16 times what the header's own width, height
// and level count need, and level counts that do not fit in 32 signed bits; loadCubemap also
// refuses files whose caps do not say cube map.
// A file shorter than the data it announces keeps its images at the announced size: the bytes
// present are used and the rest of each image is zero.

#include "texture/decoders/DdsLoader.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace vitrel {

// The header fields the decoder uses.
struct DdsLoader::Header {
    unsigned int flags = 0;
    unsigned int height = 0;
    unsigned int width = 0;
    unsigned int linearSize = 0;
    unsigned int mipmapCount = 0;
    unsigned int pixelFlags = 0;
    unsigned char fourCC[4] = {};
    unsigned int caps = 0;
    unsigned int caps2 = 0;
};

namespace {

// File offsets of the header fields; all little-endian 32-bit unsigned.
const int signatureOffset = 0;     // "DDS "
const int flagsOffset = 8;         // 0x1: the caps fields are valid
const int heightOffset = 12;       // rows of the top level
const int widthOffset = 16;        // pixels per row of the top level
const int linearSizeOffset = 20;   // compressed: byte size of the top level when nonzero
const int mipmapCountOffset = 28;  // levels stored; 0 counts as 1
const int pixelFlagsOffset = 80;   // 0x1: alpha present; 0x4: the fourCC names the format
const int fourCCOffset = 84;       // "DXT1", "DXT3" or "DXT5"
const int capsOffset = 108;        // 0x8 complex, 0x1000 texture
const int caps2Offset = 112;       // 0x200 cube map, then one bit per stored face
const int headerEnd = 128;         // the image data starts here

const unsigned int flagCaps = 0x1;
const unsigned int pixelAlpha = 0x1;
const unsigned int pixelFourCC = 0x4;
const unsigned int capsComplex = 0x8;
const unsigned int capsTexture = 0x1000;
const unsigned int caps2Cubemap = 0x200;

// The caps2 bit of each cube-map face, in storage and output order.
const unsigned int faceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// Compressed byte sizes past this many times what the header's own sizes need are refused.
const long long maxSizeFactor = 16;

// A file that ends early leaves the rest of its images zero. When that much or more is
// missing, the image is allocated as zeroed memory, which the C heap takes fresh from the
// system for blocks this large and which then costs nothing until written; a smaller missing
// part is cleared after the copy, which is cheaper than clearing the whole block first.
const long long lazyZeroBytes = 16LL << 20;

// The block format named by a four-character code.
struct Compression {
    GLenum format = 0;
    long long blockSize = 0;  // bytes per 4 x 4 block
    bool dxt1 = false;
};

// Returns the little-endian 32-bit value at p.
unsigned int readU32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}

// Returns the bytes left between the cursor and the end of data.
long long remainingBytes(Data& data)
{
    long long left = static_cast<long long>(data.getLength()) - data.seekCur(0);
    return left > 0 ? left : 0;
}

// Returns the bytes of one compressed level of w x h pixels.
long long levelBytes(long long w, long long h, long long blockSize)
{
    return ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
}

// Returns the bytes of levels 0 to levels - 1 of a compressed w x h image, each level halving
// both sides down to 1.
long long chainBytes(long long w, long long h, long long levels, long long blockSize)
{
    long long total = 0;
    long long level = 0;
    for (; level < levels && (w > 1 || h > 1); level++) {
        total += levelBytes(w, h, blockSize);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Every level past the 1 x 1 one is a single block; counted at once, since the level
    // count can be in the billions.
    return total + (levels - level) * blockSize;
}

// Returns the stored bytes of one uncompressed row: width pixels, padded to four bytes.
long long rowStride(long long width, int components)
{
    return (width * components + 3) / 4 * 4;
}

// Writes count pixels of blue, green, red (and, with 4 components, alpha) bytes as red, green,
// blue (and alpha).
void bgrToRgb(const unsigned char* source, unsigned char* dest, int count, int components)
{
    if (components == 4) {
        for (int x = 0; x < count; x++, source += 4, dest += 4) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
            dest[3] = source[3];
        }
    } else {
        for (int x = 0; x < count; x++, source += 3, dest += 3) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
        }
    }
}

// Tells whether the header's top level is a picture the framework can hold.
bool sizeIsAcceptable(unsigned int width, unsigned int height)
{
    if (width == 0 || height == 0)
        return false;
    const long long limit = getLimits().maxImagePixels;
    if (width > limit || height > limit)
        return false;
    return static_cast<long long>(width) * height <= limit;
}

// Chooses the block format from the four-character code; false for an unknown code.
bool chooseCompression(const unsigned char fourCC[4], bool alpha, Compression& compression)
{
    if (std::memcmp(fourCC, "DXT1", 4) == 0) {
        compression.format =
            alpha ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        compression.blockSize = 8;
        compression.dxt1 = true;
        return true;
    }
    if (std::memcmp(fourCC, "DXT3", 4) == 0) {
        compression.format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        compression.blockSize = 16;
        return true;
    }
    if (std::memcmp(fourCC, "DXT5", 4) == 0) {
        compression.format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        compression.blockSize = 16;
        return true;
    }
    return false;
}

// Tells whether a compressed image of size bytes can be held and is believable next to need,
// the bytes its own width, height and level count call for.
bool byteSizeIsAcceptable(long long size, long long need)
{
    return size <= INT_MAX && size <= maxSizeFactor * need;
}

// Creates a compressed image of size bytes and fills it from the cursor in one copy; the bytes
// the file no longer holds are zero. Null when it cannot be allocated.
Texture* readCompressed(Data& data, unsigned int width, unsigned int height, int components,
                        const Compression& compression, int levels, long long size)
{
    long long present = remainingBytes(data) < size ? remainingBytes(data) : size;
    bool zeroed = size - present >= lazyZeroBytes;
    std::unique_ptr<CompressedTexture> image(new CompressedTexture(
        static_cast<int>(width), static_cast<int>(height), components, compression.format,
        levels, static_cast<int>(size), zeroed));
    if (!image->getData())
        return nullptr;
    data.getBytes(image->getData(), static_cast<int>(present));
    if (!zeroed && present < size)
        std::memset(image->getData() + present, 0, static_cast<size_t>(size - present));
    return image.release();
}

} // namespace

bool DdsLoader::readHeader(Data& data, Header& header)
{
    unsigned char bytes[headerEnd];
    data.seekAbs(signatureOffset);
    if (data.getBytes(bytes, 4) != 4 || std::memcmp(bytes, "DDS ", 4) != 0)
        return false;
    if (data.getBytes(bytes + 4, headerEnd - 4) != headerEnd - 4)
        return false;
    header.flags = readU32(bytes + flagsOffset);
    header.height = readU32(bytes + heightOffset);
    header.width = readU32(bytes + widthOffset);
    header.linearSize = readU32(bytes + linearSizeOffset);
    header.mipmapCount = readU32(bytes + mipmapCountOffset);
    header.pixelFlags = readU32(bytes + pixelFlagsOffset);
    std::memcpy(header.fourCC, bytes + fourCCOffset, 4);
    header.caps = readU32(bytes + capsOffset);
    header.caps2 = readU32(bytes + caps2Offset);
    return true;
}

Texture* DdsLoader::load(Data& data)
{
    Header header;
    if (!readHeader(data, header))
        return nullptr;
    if (!sizeIsAcceptable(header.width, header.height))
        return nullptr;

    bool alpha = (header.pixelFlags & pixelAlpha) != 0;
    if (!(header.pixelFlags & pixelFourCC))
        return loadUncompressed(data, header, alpha ? 4 : 3);

    Compression compression;
    if (!chooseCompression(header.fourCC, alpha, compression))
        return nullptr;
    if (header.mipmapCount > INT_MAX)
        return nullptr;
    int levels = header.mipmapCount > 1 ? static_cast<int>(header.mipmapCount) : 1;

    long long size = levelBytes(header.width, header.height, compression.blockSize);
    if (header.linearSize != 0) {
        size = header.linearSize;
        if (header.mipmapCount > 1)
            size *= compression.dxt1 ? 2 : 4;
    }
    long long need = chainBytes(header.width, header.height, levels, compression.blockSize);
    if (!byteSizeIsAcceptable(size, need))
        return nullptr;
    return readCompressed(data, header.width, header.height, compression.dxt1 ? 3 : 4,
                          compression, levels, size);
}

bool DdsLoader::loadCubemap(Data& data, Texture* faces[6])
{
    Header header;
    if (!readHeader(data, header))
        return false;
    if (!(header.flags & flagCaps) || !(header.caps & capsComplex) ||
        !(header.caps & capsTexture) || !(header.caps2 & caps2Cubemap))
        return false;
    if (!sizeIsAcceptable(header.width, header.height))
        return false;

    bool alpha = (header.pixelFlags & pixelAlpha) != 0;
    bool compressed = (header.pixelFlags & pixelFourCC) != 0;
    Compression compression;
    long long faceSize = 0;
    int levels = 1;
    if (compressed) {
        if (!chooseCompression(header.fourCC, alpha, compression))
            return false;
        if (header.mipmapCount > INT_MAX)
            return false;
        levels = header.mipmapCount > 1 ? static_cast<int>(header.mipmapCount) : 1;
        long long top = levelBytes(header.width, header.height, compression.blockSize);
        long long need = chainBytes(header.width, header.height, levels, compression.blockSize);
        faceSize = (header.linearSize != 0 ? header.linearSize : top) + need - top;
        if (!byteSizeIsAcceptable(faceSize, need))
            return false;
    }
    int components = (alpha || (compressed && !compression.dxt1)) ? 4 : 3;

    // The faces are only handed out once every one of them has been made.
    std::unique_ptr<Texture> made[6];
    for (int i = 0; i < 6; i++) {
        if (!(header.caps2 & faceBits[i]))
            continue;
        if (compressed)
            made[i].reset(readCompressed(data, header.width, header.height, components,
                                         compression, levels, faceSize));
        else
            made[i].reset(loadUncompressed(data, header, components));
        if (!made[i])
            return false;
    }
    for (int i = 0; i < 6; i++)
        faces[i] = made[i].release();
    return true;
}

Texture* DdsLoader::loadUncompressed(Data& data, const Header& header, int components)
{
    int width = static_cast<int>(header.width);
    int height = static_cast<int>(header.height);
    long long stride = rowStride(width, components);
    int rowBytes = width * components;

    bool zeroed = stride * height - remainingBytes(data) >= lazyZeroBytes;
    std::unique_ptr<Texture> image(new Texture(width, height, components, zeroed));
    if (!image->getData())
        return nullptr;

    // Rows are converted straight from the file, as far as it holds them, so that a short
    // file of a very wide picture costs no row buffer and touches no more of the image than
    // it fills; whatever the file lacks stays zero.
    unsigned char* pixels = image->getData();
    for (int k = 0; k < height; k++) {
        unsigned char* dest = pixels + static_cast<size_t>(k) * rowBytes;
        long long present = std::min(remainingBytes(data), stride);
        int whole = static_cast<int>(std::min<long long>(present / components, width));
        const unsigned char* source = data.getPtr();
        bgrToRgb(source, dest, whole, components);
        int filled = whole;
        long long partial = present - static_cast<long long>(whole) * components;
        if (whole < width && partial > 0) {
            // A last pixel cut short by the end of the file: its missing bytes are zero.
            unsigned char last[4] = {};
            std::memcpy(last, source + static_cast<size_t>(whole) * components,
                        static_cast<size_t>(partial));
            bgrToRgb(last, dest + static_cast<size_t>(whole) * components, 1, components);
            filled++;
        }
        if (!zeroed && filled < width)
            std::memset(dest + static_cast<size_t>(filled) * components, 0,
                        static_cast<size_t>(width - filled) * components);
        data.seekCur(static_cast<int>(present));
        if (present < stride) {
            // The file has ended: the rows left are zero.
            if (!zeroed && k + 1 < height)
                std::memset(dest + rowBytes, 0, static_cast<size_t>(height - 1 - k) * rowBytes);
            break;
        }
    }

    // Skip the smaller levels. Once both sides are 1 every level is one 4-byte row, counted at
    // once, since the level count can be in the billions; the cursor stops at the end.
    long long skip = 0;
    long long w = width;
    long long h = height;
    long long level = 1;
    for (; level < header.mipmapCount && (w > 1 || h > 1); level++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        skip += rowStride(w, components) * h;
    }
    if (level < header.mipmapCount)
        skip += (header.mipmapCount - level) * rowStride(1, components);
    long long target = data.seekCur(0) + skip;
    data.seekAbs(target < data.getLength() ? static_cast<int>(target) : data.getLength());
    return image.release();
}

} // namespace vitrel
