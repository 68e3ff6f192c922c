#include "texture/decoders/TgaLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/ByteCursor.h"
#include "texture/decoders/PixelRows.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Reads image types 1 (colour-mapped), 2 (true-colour) and 3 (greyscale), and 9, 10 and 11,
// their run-length encoded forms, at 8, 15, 16, 24 or 32 bits per pixel, with the origin in
// any corner (descriptor bit 5: the first stored row is the top; bit 4: each row is stored
// right to left, and is turned back after decoding). Colour-mapped pixels of 8 or 16 bits are indices into a
// colour map of 15, 16, 24 or 32-bit entries that starts at the header's first entry index;
// indices outside the stored entries are opaque black. 16-bit greyscale pixels are grey (low
// byte) and alpha (high byte). The colour map is skipped whole in every image type.
// Refused, with the reason in lastError(): files shorter than the header or than the colour
// map they announce, image type 0 (no image data) and every other type, other pixel depths,
// colour-mapped files whose entries are of another size, a width or height of 0, pictures over
// the pixel limit (2^28 by default), and pixel data that ends before the last row. The image
// ID, the x and y origin, the alpha-bit count and anything after the pixel data are not read;
// nor are the colour-map fields of a file whose map type says it has none.

namespace vitrel {

namespace {

// The 18-byte file header; multi-byte fields are little-endian.
const int idLengthAt = 0;        // bytes of image ID after the header, skipped
const int mapTypeAt = 1;         // 1 when a colour map follows the image ID, 0 when none does
const int imageTypeAt = 2;       // 1, 2, 3, 9, 10 or 11
const int mapFirstAt = 3;        // the entry index of the first stored colour-map entry
const int mapLengthAt = 5;       // colour-map entries stored after the image ID
const int mapEntrySizeAt = 7;    // bits per colour-map entry: 15, 16, 24, 32; 0 for none
const int widthAt = 12;          // pixels per row
const int heightAt = 14;         // number of rows
const int pixelDepthAt = 16;     // bits per pixel: 8, 15, 16, 24 or 32
const int descriptorAt = 17;     // bits 0-3: alpha bits; bit 4: rows run right to left;
                                 // bit 5: the first stored row is the top

const int rightToLeft = 0x10;
const int topLeftOrigin = 0x20;

const PackedPixel opaqueBlack = packPixel(0, 0, 0, 255);

int read16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

void write16(unsigned char* p, int value)
{
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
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

// Returns the stored bytes of one pixel of this many bits, or 0 for a depth that is not read.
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

// The stored forms of a pixel or colour-map entry.
enum class Stored {
    index8,      // one byte: a colour-map index
    index16,     // a little-endian 16-bit colour-map index
    rgb555,      // 16 bits: five each of red, green and blue
    greyAlpha,   // grey, then alpha
    bgr,         // blue, green, red
    bgra,        // blue, green, red, alpha
};

// Returns the stored bytes of one pixel of this form.
int bytesOf(Stored form)
{
    switch (form) {
    case Stored::index8: return 1;
    case Stored::bgr: return 3;
    case Stored::bgra: return 4;
    default: return 2;
    }
}

// How stored pixels of one form become the image's pixels.
struct PixelLayout {
    Stored form;
    int components;               // the image's bytes per pixel: 3 or 4
    const PackedPixel* palette;   // looked up by index pixels

    int bytes() const { return bytesOf(form); }

    // Returns the packed form of the stored pixel at p.
    PackedPixel unpack(const unsigned char* p) const
    {
        switch (form) {
        case Stored::index8: return palette[p[0]];
        case Stored::index16: return palette[read16(p)];
        case Stored::rgb555: return unpack16(p);
        case Stored::greyAlpha: return packPixel(p[0], p[0], p[0], p[1]);
        case Stored::bgr: return packPixel(p[2], p[1], p[0], 255);
        default: return packPixel(p[2], p[1], p[0], p[3]);
        }
    }

    // Writes count stored pixels from source to dest.
    void convert(const unsigned char* source, int count, unsigned char* dest) const
    {
        switch (form) {
        case Stored::index8:
            storeIndexedPixels(dest, source, count, palette, components);
            break;
        case Stored::bgr:
            storeBgrAsRgb(dest, source, count);
            break;
        case Stored::bgra:
            storeBgraAsRgba(dest, source, count);
            break;
        case Stored::rgb555:
            // Always 3 components: four-byte stores that step three, as in PixelRows.h.
            if (count <= 0)
                break;
            for (int i = 1; i < count; i++, source += 2, dest += 3) {
                PackedPixel pixel = unpack16(source);
                std::memcpy(dest, &pixel, 4);
            }
            storeRgb(dest, unpack16(source));
            break;
        case Stored::greyAlpha:
            // Always 4 components.
            for (int i = 0; i < count; i++, source += 2, dest += 4) {
                dest[0] = dest[1] = dest[2] = source[0];
                dest[3] = source[1];
            }
            break;
        case Stored::index16:
            for (int i = 0; i < count; i++, source += 2, dest += components) {
                PackedPixel pixel = palette[read16(source)];
                if (components == 4)
                    std::memcpy(dest, &pixel, 4);
                else
                    storeRgb(dest, pixel);
            }
            break;
        }
    }
};

// Fills the rows from uncompressed pixel data, one bounds check per row.
bool loadRaw(Data& data, Texture& image, const PixelLayout& layout, bool topLeft)
{
    int width = image.getWidth();
    int height = image.getHeight();
    if (width == 0 || height == 0)
        return true;
    ByteCursor in(data);
    long long rowBytes = static_cast<long long>(width) * layout.bytes();
    for (int k = 0; k < height; k++) {
        const unsigned char* source = in.take(rowBytes);
        if (!source) {
            setError("TGA: pixel data ends in row %d of %d", k + 1, height);
            return in.fail();
        }
        layout.convert(source, width, storedRow(image, k, topLeft));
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
    const int bytes = layout.bytes();
    ByteCursor in(data);
    int k = 0;
    int column = 0;
    unsigned char* row = storedRow(image, 0, topLeft);
    auto ranOut = [&] {
        setError("TGA: pixel data ends in row %d of %d", k + 1, height);
        return in.fail();
    };
    for (;;) {
        int header = in.byte();
        if (header < 0)
            return ranOut();
        int count = (header & 0x7F) + 1;
        bool run = (header & 0x80) != 0;
        PackedPixel pixel = 0;
        if (run) {
            const unsigned char* source = in.take(bytes);
            if (!source)
                return ranOut();
            pixel = layout.unpack(source);
        }
        while (count > 0) {
            int piece = std::min(count, width - column);
            unsigned char* dest = row + static_cast<size_t>(column) * components;
            if (run) {
                fillPixels(dest, pixel, piece, components);
            } else {
                const unsigned char* source = in.take(static_cast<long long>(piece) * bytes);
                if (!source)
                    return ranOut();
                layout.convert(source, piece, dest);
            }
            count -= piece;
            column += piece;
            if (column == width) {
                if (++k == height)
                    return in.finish();
                column = 0;
                row = storedRow(image, k, topLeft);
            }
        }
    }
}

// Returns the stored form of colour-map entries of this many bits; false for a size that is
// not read.
bool entryForm(int bits, Stored& form)
{
    switch (bits) {
    case 15:
    case 16: form = Stored::rgb555; return true;
    case 24: form = Stored::bgr; return true;
    case 32: form = Stored::bgra; return true;
    default: return false;
    }
}

// Fills palette, of size entries, from a stored colour map of count entries of this form:
// stored entry j becomes entry first + j. Entries that do not fit are skipped.
void readColourMap(const unsigned char* map, int count, Stored form, int first,
                   PackedPixel* palette, int size)
{
    PixelLayout entry = {form, 4, nullptr};
    int kept = std::min(count, size - first);
    int bytes = entry.bytes();
    for (int j = 0; j < kept; j++)
        palette[first + j] = entry.unpack(map + static_cast<size_t>(j) * bytes);
}

// Reverses the order of the pixels in every row of image, for files stored right to left.
void mirrorRows(Texture& image)
{
    const int width = image.getWidth();
    const int components = image.getNumComponents();
    const size_t rowBytes = static_cast<size_t>(width) * components;
    unsigned char* row = image.getData();
    for (int y = 0; y < image.getHeight(); y++, row += rowBytes) {
        unsigned char* left = row;
        unsigned char* right = row + rowBytes - components;
        for (; left < right; left += components, right -= components)
            std::swap_ranges(left, left + components, right);
    }
}

// Returns what the decoder found, for the image's description: "TGA, 8-bit colour map, RLE".
std::string describe(int depth, bool indexed, bool greyscale, bool rle)
{
    std::string text = "TGA, " + std::to_string(depth) + "-bit";
    if (indexed)
        text += " colour map";
    else if (greyscale && depth == 8)
        text += " grey";
    else if (greyscale && depth == 16)
        text += " grey and alpha";
    if (rle)
        text += ", RLE";
    return text;
}

} // namespace

namespace {

// Converts the uncompressed pixels at the cursor where they lie, moving them to the start of
// data's block, and returns an image that takes the block over (data is left empty); null,
// with data untouched, when data does not own its block or does not hold every pixel. For
// layouts whose pixels are no larger stored than in the image, rows kept bottom first.
Texture* convertInPlace(Data& data, int width, int height, const PixelLayout& layout)
{
    const long long count = static_cast<long long>(width) * height;
    const long long start = data.seekCur(0);
    if (!data.ownsItsBlock() || count == 0 || count * layout.components > INT_MAX ||
        data.getLength() - start < count * layout.bytes())
        return nullptr;
    unsigned char* block = data.getPtrAt(0);
    // Forward, to an earlier place in the same block: the converters allow it.
    layout.convert(block + start, static_cast<int>(count), block);
    return new Texture(width, height, layout.components, data.releaseBlock());
}

// Decodes the TGA image in data; with consume, data is given up and uncompressed true-colour
// pixels stored bottom row first are converted where they lie (TextureLoader::loadConsuming).
Texture* decode(Data& data, bool consume)
{
    const unsigned char* header = data.getPtrAt(0);
    if (!header || data.getLength() < tgaHeaderSize) {
        setError("TGA: file of %d bytes is shorter than its %d-byte header", data.getLength(),
                 tgaHeaderSize);
        return nullptr;
    }

    int imageType = header[imageTypeAt];
    int depth = header[pixelDepthAt];
    bool colourMapped = imageType == 1 || imageType == 9;
    bool greyscale = imageType == 3 || imageType == 11;
    if (!colourMapped && !greyscale && imageType != 2 && imageType != 10) {
        setError(imageType == 0 ? "TGA: image type %d (no image data) is not read"
                                : "TGA: image type %d is not read",
                 imageType);
        return nullptr;
    }
    if (bytesOfDepth(depth) == 0) {
        setError("TGA: pixel depth of %d bits is not read", depth);
        return nullptr;
    }
    // Without a colour map its fields mean nothing: writers leave stray values there.
    bool hasMap = header[mapTypeAt] != 0;
    int entrySize = hasMap ? header[mapEntrySizeAt] : 0;
    Stored entry = Stored::bgr;
    if (colourMapped && !entryForm(entrySize, entry)) {
        if (entrySize == 0)
            setError("TGA: colour-mapped image without colour-map entries");
        else
            setError("TGA: colour-map entries of %d bits are not read", entrySize);
        return nullptr;
    }

    int width = read16(header + widthAt);
    int height = read16(header + heightAt);
    if (width == 0 || height == 0) {
        setError("TGA: image of %d x %d has no pixels", width, height);
        return nullptr;
    }
    if (!withinPixelLimit("TGA", width, height))
        return nullptr;

    // The colour map follows the image ID. Every image type skips it whole, so that pixels
    // are read from where they are; only colour-mapped images use it.
    int mapEntries = hasMap ? read16(header + mapLengthAt) : 0;
    int mapStart = tgaHeaderSize + header[idLengthAt];
    long long mapBytes = static_cast<long long>(entrySize + 7) / 8 * mapEntries;
    if (mapBytes > 0 && mapStart + mapBytes > data.getLength()) {
        setError("TGA: colour map of %d entries runs past the end of the file", mapEntries);
        return nullptr;
    }

    // 8 and 16-bit pixels of colour-mapped images are indices; other depths there are
    // colours. Entries the file does not supply are opaque black.
    bool indexed = colourMapped && (depth == 8 || depth == 16);
    PackedPixel smallPalette[256];
    std::vector<PackedPixel> widePalette;
    PackedPixel* palette = smallPalette;
    int paletteSize = 256;
    if (indexed && depth == 16) {
        widePalette.assign(65536, opaqueBlack);
        palette = widePalette.data();
        paletteSize = 65536;
    } else {
        std::fill(smallPalette, smallPalette + 256, opaqueBlack);
    }
    if (indexed) {
        readColourMap(header + mapStart, mapEntries, entry, read16(header + mapFirstAt), palette,
                      paletteSize);
    } else if (depth == 8 && (greyscale || (!colourMapped && entrySize == 0))) {
        for (unsigned i = 0; i < 256; i++)
            palette[i] = packPixel(i, i, i, i);
    }

    Stored form = Stored::bgra;
    switch (depth) {
    case 8: form = Stored::index8; break;
    case 15: form = Stored::rgb555; break;
    case 16:
        form = indexed ? Stored::index16 : greyscale ? Stored::greyAlpha : Stored::rgb555;
        break;
    case 24: form = Stored::bgr; break;
    default: break;
    }
    bool alpha = depth == 32 || form == Stored::greyAlpha || (depth == 8 && entrySize == 32) ||
                 (indexed && entrySize == 32);
    int components = alpha ? 4 : 3;
    data.seekAbs(static_cast<int>(mapStart + mapBytes));
    bool topLeft = (header[descriptorAt] & topLeftOrigin) != 0;
    bool rle = imageType >= 9;
    bool mirrored = (header[descriptorAt] & rightToLeft) != 0;
    PixelLayout layout = {form, components, palette};
    std::unique_ptr<Texture> image;
    if (consume && !rle && !topLeft && (form == Stored::bgr || form == Stored::bgra))
        image.reset(convertInPlace(data, width, height, layout));
    if (!image) {
        image.reset(new Texture(width, height, components));
        if (!image->getData()) {
            setError("TGA: cannot allocate an image of %d x %d", width, height);
            return nullptr;
        }
        bool ok = rle ? loadRle(data, *image, layout, topLeft)
                      : loadRaw(data, *image, layout, topLeft);
        if (!ok)
            return nullptr;
    }
    if (mirrored)
        mirrorRows(*image);
    image->setDescription(describe(depth, indexed, greyscale, rle) +
                          (mirrored ? ", right to left" : ""));
    return image.release();
}

} // namespace

Texture* TgaLoader::load(Data& data)
{
    return decode(data, false);
}

Texture* TgaLoader::loadConsuming(Data& data)
{
    return decode(data, true);
}

void fillTgaHeader(unsigned char* header, int width, int height, int depth)
{
    std::memset(header, 0, tgaHeaderSize);
    header[imageTypeAt] = depth == 8 ? 3 : 2;            // greyscale or true colour
    write16(header + widthAt, width);
    write16(header + heightAt, height);
    header[pixelDepthAt] = static_cast<unsigned char>(depth);
    header[descriptorAt] = depth == 32 ? 8 : 0;          // alpha bits; bottom-left origin
}

} // namespace vitrel
