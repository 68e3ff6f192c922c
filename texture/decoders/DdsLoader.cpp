// Reads DirectDraw Surface files: the signature "DDS ", a 124-byte header, then the image data.
//
// Accepted: DXT1, DXT3 and DXT5 block data with any number of mipmap levels, kept as stored;
// uncompressed data whose bit count and masks say one of these layouts, of which the top level
// is converted to red, green, blue (and alpha):
//   - bit count 0: 3 bytes (blue, green, red) or, with the alpha flag, 4 (blue, green, red,
//     alpha) per pixel;
//   - 24 bits: 3 bytes per pixel;
//   - 32 bits: 4 bytes per pixel, the fourth alpha with the alpha flag and dropped without;
//   - masks none, red 0x00FF0000 / green 0x0000FF00 / blue 0x000000FF (blue, green, red in
//     memory), or red 0x000000FF / blue 0x00FF0000 (red, green, blue); alpha 0xFF000000 or 0.
// Uncompressed rows are padded to a multiple of four bytes, unless the header's pitch flag is
// set and the pitch is exactly width times the bytes per pixel. loadCubemap reads the stored
// faces of a cube map one after another.
//
// Refused, each with a reason in lastError(): a wrong signature, a file shorter than its header,
// any other four-character code, other bit counts and masks, a width or height of 0, pictures
// of more than the pixel limit (Limits.h), compressed byte sizes that do not fit in 32 signed
// bits or exceed 16 times what the header's own width, height and level count need, and a
// file whose data does not hold the whole top level (of each stored face for loadCubemap);
// loadCubemap also refuses files whose caps do not say cube map.
//
// A level count above the full chain of the top level is taken as the full chain. A linear size
// smaller than the top level's blocks is taken as the top level's size. Bytes of smaller levels
// that the file no longer holds are zero.

#include "texture/decoders/DdsLoader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/Data.h"
#include "texture/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vitrel {

// The header fields the decoder uses.
struct DdsLoader::Header {
    unsigned int flags = 0;
    unsigned int height = 0;
    unsigned int width = 0;
    unsigned int linearSize = 0;  // the pitch of an uncompressed file
    unsigned int mipmapCount = 0;
    unsigned int pixelFlags = 0;
    unsigned char fourCC[4] = {};
    unsigned int bitCount = 0;
    unsigned int masks[4] = {};  // red, green, blue, alpha
    unsigned int caps = 0;
    unsigned int caps2 = 0;
    int levels = 1;  // the mipmap count, at least 1 and at most the full chain
};

namespace {

// File offsets of the header fields; all little-endian 32-bit unsigned.
const int signatureOffset = 0;     // "DDS "
const int flagsOffset = 8;         // 0x1: the caps fields are valid; 0x8: the pitch is given
const int heightOffset = 12;       // rows of the top level
const int widthOffset = 16;        // pixels per row of the top level
const int linearSizeOffset = 20;   // compressed: bytes of the top level; else the row pitch
const int mipmapCountOffset = 28;  // levels stored; 0 counts as 1
const int pixelFlagsOffset = 80;   // 0x1: alpha present; 0x4: the fourCC names the format
const int fourCCOffset = 84;       // "DXT1", "DXT3" or "DXT5"
const int bitCountOffset = 88;     // uncompressed: bits per pixel
const int masksOffset = 92;        // uncompressed: red, green, blue and alpha masks
const int capsOffset = 108;        // 0x8 complex, 0x1000 texture
const int caps2Offset = 112;       // 0x200 cube map, then one bit per stored face
const int headerEnd = 128;         // the image data starts here

const unsigned int flagCaps = 0x1;
const unsigned int flagPitch = 0x8;
const unsigned int pixelAlpha = 0x1;
const unsigned int pixelFourCC = 0x4;
const unsigned int capsComplex = 0x8;
const unsigned int capsTexture = 0x1000;
const unsigned int caps2Cubemap = 0x200;

// The caps2 bit of each cube-map face, in storage and output order.
const unsigned int faceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// Compressed byte sizes past this many times what the header's own sizes need are refused.
const long long maxSizeFactor = 16;

// A file that ends early leaves its smaller levels zero. When that much or more is missing, the
// image is allocated as zeroed memory, which the C heap takes fresh from the system for blocks
// this large and which then costs nothing until written; a smaller missing part is cleared
// after the copy, which is cheaper than clearing the whole block first.
const long long lazyZeroBytes = 16LL << 20;

// The block format named by a four-character code.
struct Compression {
    GLenum format = 0;
    long long blockSize = 0;  // bytes per 4 x 4 block
    const char* name = "";
    bool dxt1 = false;
};

// One channel of an uncompressed pixel: where its bits sit in the pixel's little-endian value.
struct Channel {
    int shift = 0;
    int bits = 0;  // 0: the pixel does not hold the channel
};

// How an uncompressed pixel is stored and what the image makes of it.
struct PixelLayout {
    int bytesPerPixel = 0;
    int components = 0;    // of the image: 3 or 4
    Channel channels[4];   // red, green, blue, alpha
    std::string name;      // "32-bit BGRA"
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

// Returns the number of levels of the full chain of a w x h image: each level halves both
// sides down to 1, the last one being 1 x 1.
int fullChain(unsigned int w, unsigned int h)
{
    unsigned int side = std::max(w, h);
    int levels = 1;
    while (side > 1) {
        side /= 2;
        levels++;
    }
    return levels;
}

// Returns the bytes of one compressed level of w x h pixels.
long long levelBytes(long long w, long long h, long long blockSize)
{
    return ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
}

// Returns the bytes of levels 0 to levels - 1 of a compressed w x h image, each level halving
// both sides down to 1.
long long chainBytes(long long w, long long h, int levels, long long blockSize)
{
    long long total = 0;
    for (int level = 0; level < levels; level++) {
        total += levelBytes(w, h, blockSize);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

// Tells whether the header's top level is a picture the framework can hold.
bool sizeIsAcceptable(unsigned int width, unsigned int height)
{
    if (width == 0 || height == 0) {
        setError("DDS: image of %u x %u pixels is empty", width, height);
        return false;
    }
    const long long limit = getLimits().maxImagePixels;
    if (width > limit || height > limit || static_cast<long long>(width) * height > limit) {
        setError("DDS: image of %u x %u exceeds the limit of %lld pixels", width, height, limit);
        return false;
    }
    return true;
}

// Returns the four-character code as text: its characters when they are printable, else its
// value in hexadecimal.
std::string fourCCText(const unsigned char fourCC[4])
{
    bool printable = true;
    for (int i = 0; i < 4; i++)
        printable = printable && fourCC[i] >= 0x20 && fourCC[i] < 0x7F;
    if (printable)
        return std::string(reinterpret_cast<const char*>(fourCC), 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", readU32(fourCC));
    return std::string("fourCC ") + hex;
}

// Chooses the block format from the four-character code; false, with a reason, for an unknown
// code.
bool chooseCompression(const unsigned char fourCC[4], bool alpha, Compression& compression)
{
    if (std::memcmp(fourCC, "DXT1", 4) == 0) {
        compression.format =
            alpha ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        compression.blockSize = 8;
        compression.name = "DXT1";
        compression.dxt1 = true;
        return true;
    }
    if (std::memcmp(fourCC, "DXT3", 4) == 0) {
        compression.format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        compression.blockSize = 16;
        compression.name = "DXT3";
        return true;
    }
    if (std::memcmp(fourCC, "DXT5", 4) == 0) {
        compression.format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        compression.blockSize = 16;
        compression.name = "DXT5";
        return true;
    }
    setError("DDS: %s is not read", fourCCText(fourCC).c_str());
    return false;
}

// Names an uncompressed layout: its bit count, then its channels from the lowest bits up
// (X for unused bits), in memory order for byte-sized channels: "32-bit BGRA", "24-bit RGB".
std::string layoutName(const PixelLayout& layout)
{
    const char letters[4] = {'R', 'G', 'B', 'A'};
    std::string name = std::to_string(layout.bytesPerPixel * 8) + "-bit ";
    int used = 0;
    for (int bit = 0; bit < layout.bytesPerPixel * 8; bit++) {
        for (int c = 0; c < 4; c++) {
            if (layout.channels[c].bits > 0 && layout.channels[c].shift == bit) {
                name += letters[c];
                used = bit + layout.channels[c].bits;
            }
        }
    }
    if (used < layout.bytesPerPixel * 8)
        name += 'X';
    return name;
}

// Chooses the uncompressed layout from the bit count, the masks and the alpha flag; false, with
// a reason, for a layout that is not read.
bool chooseLayout(unsigned int pixelFlags, unsigned int bitCount, const unsigned int masks[4],
                  PixelLayout& layout)
{
    const bool alpha = (pixelFlags & pixelAlpha) != 0;
    switch (bitCount) {
    case 0:
        layout.bytesPerPixel = alpha ? 4 : 3;
        break;
    case 24:
        if (alpha) {
            setError("DDS: 24-bit pixels with the alpha flag are not read");
            return false;
        }
        layout.bytesPerPixel = 3;
        break;
    case 32:
        layout.bytesPerPixel = 4;
        break;
    default:
        setError("DDS: uncompressed pixels of %u bits are not read", bitCount);
        return false;
    }
    layout.components = alpha ? 4 : 3;

    const unsigned int red = masks[0], green = masks[1], blue = masks[2];
    if ((red == 0 && green == 0 && blue == 0) ||
        (red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF)) {
        layout.channels[0] = {16, 8};
        layout.channels[1] = {8, 8};
        layout.channels[2] = {0, 8};
    } else if (red == 0x000000FF && green == 0x0000FF00 && blue == 0x00FF0000) {
        layout.channels[0] = {0, 8};
        layout.channels[1] = {8, 8};
        layout.channels[2] = {16, 8};
    } else {
        setError("DDS: colour masks 0x%08x, 0x%08x, 0x%08x are not read", red, green, blue);
        return false;
    }
    if (alpha) {
        if (masks[3] != 0 && masks[3] != 0xFF000000) {
            setError("DDS: alpha mask 0x%08x is not read", masks[3]);
            return false;
        }
        layout.channels[3] = {24, 8};
    }
    layout.name = layoutName(layout);
    return true;
}

// Returns the stored bytes of one uncompressed row of width pixels.
long long rowStride(long long width, const PixelLayout& layout, bool padded)
{
    long long bytes = width * layout.bytesPerPixel;
    return padded ? (bytes + 3) / 4 * 4 : bytes;
}

// Converts count stored pixels into the image's red, green, blue (and alpha) bytes.
void convertPixels(const unsigned char* source, unsigned char* dest, int count,
                   const PixelLayout& layout)
{
    // Every layout read here has byte-sized channels: each is one byte of the pixel.
    int offsets[4];
    for (int c = 0; c < 4; c++)
        offsets[c] = layout.channels[c].shift / 8;
    const int step = layout.bytesPerPixel;
    if (layout.components == 4) {
        for (int x = 0; x < count; x++, source += step, dest += 4) {
            dest[0] = source[offsets[0]];
            dest[1] = source[offsets[1]];
            dest[2] = source[offsets[2]];
            dest[3] = source[offsets[3]];
        }
    } else {
        for (int x = 0; x < count; x++, source += step, dest += 3) {
            dest[0] = source[offsets[0]];
            dest[1] = source[offsets[1]];
            dest[2] = source[offsets[2]];
        }
    }
}

// Tells whether a compressed image of size bytes can be held and is believable next to need,
// the bytes its own width, height and level count call for.
bool byteSizeIsAcceptable(long long size, long long need)
{
    if (size > INT_MAX || size > maxSizeFactor * need) {
        setError("DDS: data size of %lld bytes is more than 16 times the %lld the image needs",
                 size, need);
        return false;
    }
    return true;
}

// Returns the text of a level count: "1 level", "9 levels".
std::string levelText(int levels)
{
    return std::to_string(levels) + (levels == 1 ? " level" : " levels");
}

// Creates a compressed image of size bytes and fills it from the cursor in one copy; the bytes
// the file no longer holds are zero. Null, with a reason, when it cannot be allocated.
Texture* readCompressed(Data& data, unsigned int width, unsigned int height, int components,
                        const Compression& compression, int levels, long long size)
{
    long long present = std::min(remainingBytes(data), size);
    bool zeroed = size - present >= lazyZeroBytes;
    std::unique_ptr<CompressedTexture> image(new CompressedTexture(
        static_cast<int>(width), static_cast<int>(height), components, compression.format,
        levels, static_cast<int>(size), zeroed));
    if (!image->getData()) {
        setError("DDS: cannot allocate %lld bytes", size);
        return nullptr;
    }
    data.getBytes(image->getData(), static_cast<int>(present));
    if (!zeroed && present < size)
        std::memset(image->getData() + present, 0, static_cast<size_t>(size - present));
    image->setDescription(std::string("DDS, ") + compression.name + ", " + levelText(levels));
    return image.release();
}

// Tells whether data holds need bytes from the cursor: the top level of the image (of the face
// numbered face, or -1 for a plain image); sets the reason when not.
bool holdsTopLevel(Data& data, long long need, int face)
{
    long long present = remainingBytes(data);
    if (present >= need)
        return true;
    if (face < 0)
        setError("DDS: data ends before the top level (holds %lld of %lld bytes)", present,
                 need);
    else
        setError("DDS: data ends before the top level of face %d (holds %lld of %lld bytes)",
                 face, present, need);
    return false;
}

} // namespace

bool DdsLoader::readHeader(Data& data, Header& header)
{
    unsigned char bytes[headerEnd];
    data.seekAbs(signatureOffset);
    int got = data.getBytes(bytes, 4);
    if (got != 4 || std::memcmp(bytes, "DDS ", 4) != 0) {
        setError("DDS: no \"DDS \" signature");
        return false;
    }
    got += std::max(0, data.getBytes(bytes + 4, headerEnd - 4));
    if (got != headerEnd) {
        setError("DDS: file ends inside the header (holds %d of %d bytes)", got, headerEnd);
        return false;
    }
    header.flags = readU32(bytes + flagsOffset);
    header.height = readU32(bytes + heightOffset);
    header.width = readU32(bytes + widthOffset);
    header.linearSize = readU32(bytes + linearSizeOffset);
    header.mipmapCount = readU32(bytes + mipmapCountOffset);
    header.pixelFlags = readU32(bytes + pixelFlagsOffset);
    std::memcpy(header.fourCC, bytes + fourCCOffset, 4);
    header.bitCount = readU32(bytes + bitCountOffset);
    for (int c = 0; c < 4; c++)
        header.masks[c] = readU32(bytes + masksOffset + 4 * c);
    header.caps = readU32(bytes + capsOffset);
    header.caps2 = readU32(bytes + caps2Offset);
    if (!sizeIsAcceptable(header.width, header.height))
        return false;
    // Counted before any size is worked out, so a lying count costs nothing.
    header.levels = static_cast<int>(
        std::min<unsigned int>(std::max(header.mipmapCount, 1u),
                               static_cast<unsigned int>(fullChain(header.width, header.height))));
    return true;
}

Texture* DdsLoader::load(Data& data)
{
    Header header;
    if (!readHeader(data, header))
        return nullptr;

    bool alpha = (header.pixelFlags & pixelAlpha) != 0;
    if (!(header.pixelFlags & pixelFourCC))
        return loadUncompressed(data, header, -1);

    Compression compression;
    if (!chooseCompression(header.fourCC, alpha, compression))
        return nullptr;

    long long top = levelBytes(header.width, header.height, compression.blockSize);
    long long size = std::max<long long>(header.linearSize, top);
    if (header.linearSize != 0 && header.levels > 1)
        size *= compression.dxt1 ? 2 : 4;
    long long need = chainBytes(header.width, header.height, header.levels,
                                compression.blockSize);
    if (!byteSizeIsAcceptable(size, need) || !holdsTopLevel(data, top, -1))
        return nullptr;
    return readCompressed(data, header.width, header.height, compression.dxt1 ? 3 : 4,
                          compression, header.levels, size);
}

bool DdsLoader::loadCubemap(Data& data, Texture* faces[6])
{
    Header header;
    if (!readHeader(data, header))
        return false;
    if (!(header.flags & flagCaps) || !(header.caps & capsComplex) ||
        !(header.caps & capsTexture) || !(header.caps2 & caps2Cubemap)) {
        setError("DDS: not a cube map (flags 0x%x, caps 0x%x, caps2 0x%x)", header.flags,
                 header.caps, header.caps2);
        return false;
    }

    bool alpha = (header.pixelFlags & pixelAlpha) != 0;
    bool compressed = (header.pixelFlags & pixelFourCC) != 0;
    Compression compression;
    long long faceSize = 0;
    long long top = 0;
    if (compressed) {
        if (!chooseCompression(header.fourCC, alpha, compression))
            return false;
        top = levelBytes(header.width, header.height, compression.blockSize);
        long long need = chainBytes(header.width, header.height, header.levels,
                                    compression.blockSize);
        faceSize = std::max<long long>(header.linearSize, top) + need - top;
        if (!byteSizeIsAcceptable(faceSize, need))
            return false;
    }
    int components = (alpha || (compressed && !compression.dxt1)) ? 4 : 3;

    // The faces are only handed out once every one of them has been made.
    std::unique_ptr<Texture> made[6];
    for (int i = 0; i < 6; i++) {
        if (!(header.caps2 & faceBits[i]))
            continue;
        if (compressed) {
            if (!holdsTopLevel(data, top, i))
                return false;
            made[i].reset(readCompressed(data, header.width, header.height, components,
                                         compression, header.levels, faceSize));
        } else {
            made[i].reset(loadUncompressed(data, header, i));
        }
        if (!made[i])
            return false;
    }
    for (int i = 0; i < 6; i++)
        faces[i] = made[i].release();
    return true;
}

Texture* DdsLoader::loadUncompressed(Data& data, const Header& header, int face)
{
    PixelLayout layout;
    if (!chooseLayout(header.pixelFlags, header.bitCount, header.masks, layout))
        return nullptr;
    int width = static_cast<int>(header.width);
    int height = static_cast<int>(header.height);
    bool padded = !((header.flags & flagPitch) &&
                    header.linearSize == static_cast<long long>(width) * layout.bytesPerPixel);
    long long stride = rowStride(width, layout, padded);
    long long rowBytes = static_cast<long long>(width) * layout.bytesPerPixel;
    // The last row's padding may be missing: only the pixels themselves must be there.
    if (!holdsTopLevel(data, stride * (height - 1) + rowBytes, face))
        return nullptr;

    std::unique_ptr<Texture> image(new Texture(width, height, layout.components));
    if (!image->getData()) {
        setError("DDS: cannot allocate %lld bytes",
                 static_cast<long long>(width) * height * layout.components);
        return nullptr;
    }
    const unsigned char* source = data.getPtr();
    unsigned char* dest = image->getData();
    const size_t destRow = static_cast<size_t>(width) * layout.components;
    for (int k = 0; k < height; k++, source += stride, dest += destRow)
        convertPixels(source, dest, width, layout);

    // Skip the whole top level and the smaller levels; the cursor stops at the end.
    long long skip = stride * height;
    long long w = width;
    long long h = height;
    for (int level = 1; level < header.levels; level++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        skip += rowStride(w, layout, padded) * h;
    }
    long long target = data.seekCur(0) + skip;
    data.seekAbs(target < data.getLength() ? static_cast<int>(target) : data.getLength());
    image->setDescription("DDS, " + layout.name);
    return image.release();
}

} // namespace vitrel
