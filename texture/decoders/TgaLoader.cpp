#include "texture/decoders/TgaLoader.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/ByteCursor.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Reads image types 1 (colour-mapped), 2 (true-colour) and 3 (greyscale), and 9, 10 and 11,
// their run-length encoded forms, at 8, 15, 16, 24 or 32 bits per pixel; colour maps of 15,
// 16, 24 or 32-bit entries; bottom-left or top-left origin (descriptor bit 5).
// Refused: files shorter than the header or than the colour map they announce, image type 0
// (no image data) and every other type, other pixel depths, and pictures of more than 2^28
// pixels. The image ID, the x and y origin, the first colour-map index, the alpha-bit count,
// right-to-left order and anything after the pixel data are not read.

namespace vitrel {

namespace {

// The 18-byte file header; multi-byte fields are little-endian.
const int headerSize = 18;
const int idLengthAt = 0;        // bytes of image ID after the header, skipped
const int imageTypeAt = 2;       // 1, 2, 3, 9, 10 or 11
const int mapLengthAt = 5;       // colour-map entries stored after the image ID
const int mapEntrySizeAt = 7;    // bits per colour-map entry: 15, 16, 24, 32; 0 for none
const int widthAt = 12;          // pixels per row
const int heightAt = 14;         // number of rows
const int pixelDepthAt = 16;     // bits per pixel: 8, 15, 16, 24 or 32
const int descriptorAt = 17;     // bit 5: the first stored row is the top row

const int topLeftOrigin = 0x20;

const PackedPixel opaqueBlack = packPixel(0, 0, 0, 255);

int read16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

// Widens a five-bit channel to eight bits by repeating its high bits, so 31 becomes 255.
unsigned widen5(unsigned value)
{
    return value << 3 | value >> 2;
}

// Returns the pixel of a stored little-endian 16-bit value: five bits each of red (bits 10
// to 14), green and blue; bit 15 is not read.
PackedPixel unpack16(const unsigned char* p)
{
    unsigned value = static_cast<unsigned>(read16(p));
    return packPixel(widen5(value >> 10 & 31), widen5(value >> 5 & 31), widen5(value & 31), 255);
}

// Returns the stored bytes of one pixel or colour-map entry of this many bits, or 0 for a
// size that is not read.
int bytesOfDepth(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Returns the stored bytes of one colour-map entry of this many bits, or 0 for a size that
// is not read (8-bit entries included).
int bytesOfEntry(int bits)
{
    return bits == 8 ? 0 : bytesOfDepth(bits);
}

// How stored pixels of one depth become the image's pixels. 8-bit images have 3 or 4
// components, 15/16 and 24-bit ones 3, 32-bit ones 4.
struct PixelLayout {
    int bytes;                    // stored bytes per pixel: 1, 2, 3 or 4
    int components;               // the image's bytes per pixel: 3 or 4
    const PackedPixel* palette;   // looked up by 8-bit pixels

    // Returns the packed form of the stored pixel at p.
    PackedPixel unpack(const unsigned char* p) const
    {
        switch (bytes) {
        case 1: return palette[p[0]];
        case 2: return unpack16(p);
        case 3: return packPixel(p[2], p[1], p[0], 255);
        default: return packPixel(p[2], p[1], p[0], p[3]);
        }
    }

    // Writes count stored pixels from source to dest.
    void convert(const unsigned char* source, int count, unsigned char* dest) const
    {
        switch (bytes) {
        case 1:
            storeIndexedPixels(dest, source, count, palette, components);
            break;
        case 2:
            for (int i = 0; i < count; i++, source += 2, dest += 3) {
                PackedPixel pixel = unpack16(source);
                storeRgb(dest, pixel);
            }
            break;
        case 3:
            storeBgrAsRgb(dest, source, count);
            break;
        default:
            storeBgraAsRgba(dest, source, count);
            break;
        }
    }
};

// Returns the start of the image row that the k-th stored row fills.
unsigned char* rowOf(Texture& image, int k, bool topLeft)
{
    int y = topLeft ? image.getHeight() - 1 - k : k;
    return image.getData() +
           static_cast<size_t>(y) * image.getWidth() * image.getNumComponents();
}

// Fills the rows from uncompressed pixel data, one bounds check per row.
bool loadRaw(Data& data, Texture& image, const PixelLayout& layout, bool topLeft)
{
    int width = image.getWidth();
    int height = image.getHeight();
    if (width == 0 || height == 0)
        return true;
    ByteCursor in(data);
    long long rowBytes = static_cast<long long>(width) * layout.bytes;
    for (int k = 0; k < height; k++) {
        const unsigned char* source = in.take(rowBytes);
        if (!source)
            return in.fail();
        layout.convert(source, width, rowOf(image, k, topLeft));
    }
    return in.finish();
}

// Fills the rows from run-length packets, which may run across the end of a row into the
// next; the bytes of a packet are checked once per row it touches. Stops as soon as the last
// row is full, ignoring the rest of the packet and of the file.
bool loadRle(Data& data, Texture& image, const PixelLayout& layout, bool topLeft)
{
    int width = image.getWidth();
    int height = image.getHeight();
    if (width == 0 || height == 0)
        return true;
    const int components = layout.components;
    ByteCursor in(data);
    int k = 0;
    int column = 0;
    unsigned char* row = rowOf(image, 0, topLeft);
    for (;;) {
        int header = in.byte();
        if (header < 0)
            return in.fail();
        int count = (header & 0x7F) + 1;
        bool run = (header & 0x80) != 0;
        PackedPixel pixel = 0;
        if (run) {
            const unsigned char* source = in.take(layout.bytes);
            if (!source)
                return in.fail();
            pixel = layout.unpack(source);
        }
        while (count > 0) {
            int piece = std::min(count, width - column);
            unsigned char* dest = row + static_cast<size_t>(column) * components;
            if (run) {
                fillPixels(dest, pixel, piece, components);
            } else {
                const unsigned char* source =
                    in.take(static_cast<long long>(piece) * layout.bytes);
                if (!source)
                    return in.fail();
                layout.convert(source, piece, dest);
            }
            count -= piece;
            column += piece;
            if (column == width) {
                if (++k == height)
                    return in.finish();
                column = 0;
                row = rowOf(image, k, topLeft);
            }
        }
    }
}

} // namespace

Texture* TgaLoader::load(Data& data)
{
    const unsigned char* header = data.getPtrAt(0);
    if (!header || data.getLength() < headerSize)
        return nullptr;

    int imageType = header[imageTypeAt];
    int depth = header[pixelDepthAt];
    bool colourMapped = imageType == 1 || imageType == 9;
    bool greyscale = imageType == 3 || imageType == 11;
    if (!colourMapped && !greyscale && imageType != 2 && imageType != 10)
        return nullptr;
    if (bytesOfDepth(depth) == 0)
        return nullptr;

    int width = read16(header + widthAt);
    int height = read16(header + heightAt);
    if (static_cast<long long>(width) * height > getLimits().maxImagePixels)
        return nullptr;

    // The colour map follows the image ID. Every image type skips it, so that pixels are
    // read from where they are; only colour-mapped images use it. Entry sizes other than 15,
    // 16, 24 and 32 are not read and take no room.
    int entrySize = header[mapEntrySizeAt];
    int mapEntries = read16(header + mapLengthAt);
    int entryBytes = bytesOfEntry(entrySize);
    int mapStart = headerSize + header[idLengthAt];
    long long mapBytes = static_cast<long long>(mapEntries) * entryBytes;
    if (mapBytes > 0 && mapStart + mapBytes > data.getLength())
        return nullptr;

    // Entries the file does not supply are opaque black.
    PackedPixel palette[256];
    std::fill(palette, palette + 256, opaqueBlack);
    if (colourMapped && mapBytes > 0) {
        PixelLayout entry = {entryBytes, 4, palette};
        const unsigned char* map = header + mapStart;
        // Only 256 entries can be addressed by 8-bit pixels; the rest are skipped.
        int kept = std::min(mapEntries, 256);
        for (int i = 0; i < kept; i++)
            palette[i] = entry.unpack(map + i * entryBytes);
    } else if (depth == 8 && (greyscale || (!colourMapped && entrySize == 0))) {
        for (unsigned i = 0; i < 256; i++)
            palette[i] = packPixel(i, i, i, i);
    }

    int components = (depth == 32 || (depth == 8 && entrySize == 32)) ? 4 : 3;
    std::unique_ptr<Texture> image(new Texture(width, height, components));
    if (!image->getData() && width > 0 && height > 0)
        return nullptr;

    data.seekAbs(static_cast<int>(mapStart + mapBytes));
    bool topLeft = (header[descriptorAt] & topLeftOrigin) != 0;
    bool rle = imageType >= 9;
    bool ok = false;
    switch (depth) {
    case 8:
        ok = rle ? loadRle8(data, *image, palette, topLeft)
                 : loadRaw8(data, *image, palette, topLeft);
        break;
    case 15:
    case 16:
        ok = rle ? loadRle16(data, *image, topLeft) : loadRaw16(data, *image, topLeft);
        break;
    case 24:
        ok = rle ? loadRle24(data, *image, topLeft) : loadRaw24(data, *image, topLeft);
        break;
    default:
        ok = rle ? loadRle32(data, *image, topLeft) : loadRaw32(data, *image, topLeft);
        break;
    }
    if (!ok)
        return nullptr;
    return image.release();
}

bool TgaLoader::loadRaw8(Data& data, Texture& image, const PackedPixel* palette, bool topLeft)
{
    return loadRaw(data, image, {1, image.getNumComponents(), palette}, topLeft);
}

bool TgaLoader::loadRaw16(Data& data, Texture& image, bool topLeft)
{
    return loadRaw(data, image, {2, image.getNumComponents(), nullptr}, topLeft);
}

bool TgaLoader::loadRaw24(Data& data, Texture& image, bool topLeft)
{
    return loadRaw(data, image, {3, image.getNumComponents(), nullptr}, topLeft);
}

bool TgaLoader::loadRaw32(Data& data, Texture& image, bool topLeft)
{
    return loadRaw(data, image, {4, image.getNumComponents(), nullptr}, topLeft);
}

bool TgaLoader::loadRle8(Data& data, Texture& image, const PackedPixel* palette, bool topLeft)
{
    return loadRle(data, image, {1, image.getNumComponents(), palette}, topLeft);
}

bool TgaLoader::loadRle16(Data& data, Texture& image, bool topLeft)
{
    return loadRle(data, image, {2, image.getNumComponents(), nullptr}, topLeft);
}

bool TgaLoader::loadRle24(Data& data, Texture& image, bool topLeft)
{
    return loadRle(data, image, {3, image.getNumComponents(), nullptr}, topLeft);
}

bool TgaLoader::loadRle32(Data& data, Texture& image, bool topLeft)
{
    return loadRle(data, image, {4, image.getNumComponents(), nullptr}, topLeft);
}

} // namespace vitrel
