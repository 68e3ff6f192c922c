#include "texture/decoders/BmpLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/ByteCursor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// Reads files with the 40-byte information header: uncompressed 1, 2, 4, 8, 24 and 32 bits
// per pixel, and 8-bit (compression 1) and 4-bit (compression 2) run-length data. A negative
// height marks a top-down file. The palette is always 2^bits entries from offset 54, read as
// far as the file goes; 1-bit pixels too are palette entries. 32-bit pixels carry alpha in
// their fourth byte, unless that byte is 0 in every pixel: such files were written without
// alpha and are opaque.
// Refused, with the reason in lastError(): files shorter than the two headers, a signature
// other than "BM", other header sizes (the larger V4 and V5 headers included), planes other
// than 1, other bit counts (16-bit among them), bit fields and other compressions, negative
// widths, pictures over the pixel limit (2^28 by default), and pixel data that ends early.
// The file size, image size, resolutions and colour counts are not read.

namespace vitrel {

namespace {

// The 14-byte file header and the 40-byte information header; little-endian.
const int headersSize = 54;
const int pixelOffsetAt = 10;    // where the pixel data starts
const int infoSizeAt = 14;       // 40
const int widthAt = 18;          // signed pixels per row
const int heightAt = 22;         // signed rows; negative for a top-down file
const int planesAt = 26;         // 1
const int bitsAt = 28;           // 1, 2, 4, 8, 24 or 32
const int compressionAt = 30;    // 0 none, 1 8-bit runs, 2 4-bit runs
const int paletteAt = 54;        // entries of blue, green, red, reserved

const unsigned infoHeaderSize = 40;

const PackedPixel opaqueBlack = packPixel(0, 0, 0, 255);

unsigned read16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

unsigned read32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

// Splits count indices of Bits bits each (1, 2 or 4), most significant first, into one byte
// per pixel.
template <int Bits>
void unpackIndices(const unsigned char* source, int count, unsigned char* indices)
{
    const int perByte = 8 / Bits;
    const unsigned mask = (1u << Bits) - 1;
    for (int i = 0; i < count; i++) {
        int shift = 8 - Bits * (1 + i % perByte);
        indices[i] = static_cast<unsigned char>(source[i / perByte] >> shift & mask);
    }
}

// Fills the rows of uncompressed data. Each stored row holds rowBytes bytes of pixels and
// then filler up to a multiple of four; all of it must be present, the last row's filler
// included. convert(source, dest) writes one row; the bytes are checked once per row.
template <typename Convert>
bool loadRows(Data& data, Texture& image, long long rowBytes, bool topDown, Convert convert)
{
    int width = image.getWidth();
    int height = image.getHeight();
    if (width == 0 || height == 0)
        return true;
    long long stride = (rowBytes + 3) / 4 * 4;
    ByteCursor in(data);
    for (int k = 0; k < height; k++) {
        const unsigned char* source = in.take(stride);
        if (!source) {
            setError("BMP: pixel data ends in row %d of %d", k + 1, height);
            return in.fail();
        }
        convert(source, storedRow(image, k, topDown));
    }
    return in.finish();
}

// The fourth bytes of two 4-component pixels in one 64-bit word.
const std::uint64_t alphaBytes = 0xFF000000FF000000ull;

// Tells whether any of count 4-component pixels has a fourth byte other than 0. Reads whole
// words into four accumulators, so that the check runs at close to memory speed.
bool anyAlpha(const unsigned char* pixels, int count)
{
    std::uint64_t seen[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int j = 0; j < 4; j++) {
            std::uint64_t word;
            std::memcpy(&word, pixels + 4 * i + 8 * j, 8);
            seen[j] |= word;
        }
    }
    std::uint64_t all = (seen[0] | seen[1] | seen[2] | seen[3]) & alphaBytes;
    for (; i < count; i++)
        all |= pixels[4 * i + 3];
    return all != 0;
}

// Fills the rows of palette data of Bits bits per pixel (1, 2 or 4). The indices of a row are
// split out a piece at a time, so that no buffer grows with the width a header announces.
template <int Bits>
bool loadPacked(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    const int piece = 256;  // pixels per piece: whole bytes at every depth
    int width = image.getWidth();
    long long rowBytes = (static_cast<long long>(width) * Bits + 7) / 8;
    return loadRows(data, image, rowBytes, topDown,
                    [&](const unsigned char* source, unsigned char* dest) {
                        unsigned char indices[piece];
                        for (int x = 0; x < width; x += piece) {
                            int count = std::min(piece, width - x);
                            unpackIndices<Bits>(source + x / (8 / Bits), count, indices);
                            storeIndexedPixels(dest + static_cast<size_t>(x) * 3, indices, count,
                                               palette, 3);
                        }
                    });
}

// The image as run-length data paints it: a position of row (in file order) and column,
// where runs write pixels. The image starts zeroed, so pixels no run reaches, and rows never
// stored, are zero.
class RunCanvas {
public:
    RunCanvas(Texture& image, const PackedPixel* palette, bool topDown)
        : image(image), palette(palette), topDown(topDown), width(image.getWidth()),
          height(image.getHeight()), components(image.getNumComponents())
    {
    }

    // Returns how many of count pixels from the current column fit in the image.
    int room(int count) const
    {
        return row < height ? std::min(count, width - column) : 0;
    }

    // Writes count copies of pixel from the current column; count is from room().
    void fill(PackedPixel pixel, int count)
    {
        if (count <= 0)
            return;
        unsigned char* dest = here();
        // Runs of a few pixels, the common case in noisy pictures, are written as four
        // pixels without a loop when the row has room for them; what lands past the run is
        // overwritten by the next run or cleared by settle().
        if (components == 3 && count <= 4 && width - column >= 5) {
            std::memcpy(dest, &pixel, 4);
            std::memcpy(dest + 3, &pixel, 4);
            std::memcpy(dest + 6, &pixel, 4);
            std::memcpy(dest + 9, &pixel, 4);
            dirtyEnd = std::max(dirtyEnd, column * 3 + 13);
            return;
        }
        fillPixels(dest, pixel, count, components);
    }

    // Paints the encoded runs of 8-bit indices at pairs (count, index), at most pairCount
    // of them, while each run has a count other than 0 and ends before the row does; returns
    // how many it painted. The same as fill() and advance() for each, in one loop that keeps
    // the position in registers: the common case of a row made of short runs.
    int fillRuns(const unsigned char* pairs, int pairCount)
    {
        if (components != 3 || row >= height)
            return 0;
        unsigned char* start = here() - static_cast<size_t>(column) * 3;
        int at = column;
        int dirty = dirtyEnd;
        int done = 0;
        for (; done < pairCount; done++, pairs += 2) {
            int count = pairs[0];
            if (count == 0 || count >= width - at)
                break;
            PackedPixel pixel = palette[pairs[1]];
            unsigned char* dest = start + static_cast<size_t>(at) * 3;
            if (count <= 4 && width - at >= 5) {
                std::memcpy(dest, &pixel, 4);
                std::memcpy(dest + 3, &pixel, 4);
                std::memcpy(dest + 6, &pixel, 4);
                std::memcpy(dest + 9, &pixel, 4);
                dirty = std::max(dirty, at * 3 + 13);
            } else {
                fillPixels(dest, pixel, count, 3);
            }
            at += count;
        }
        column = at;
        dirtyEnd = dirty;
        return done;
    }

    // Writes count palette entries picked by indices from the current column; count is
    // from room().
    void put(const unsigned char* indices, int count)
    {
        if (count > 0)
            storeIndexedPixels(here(), indices, count, palette, components);
    }

    // Moves the column on by count; columns past the row's end write nothing.
    void advance(int count) { column = std::min(column + count, width); }

    // Returns the current row in file order, from 0; rows() once past the last row.
    int currentRow() const { return row; }

    // Returns the image's number of rows.
    int rows() const { return height; }

    // Moves to the start of the next row.
    void endLine()
    {
        settle();
        row = std::min(row + 1, height);
        column = 0;
        rowStart = nullptr;
    }

    // Moves dx columns right and dy rows on; the pixels passed over stay zero.
    void delta(int dx, int dy)
    {
        settle();
        advance(dx);
        if (dy > 0) {
            row = std::min(row + dy, height);
            rowStart = nullptr;
        }
    }

    // Ends the painting: what short runs wrote past the column is cleared.
    void finish() { settle(); }

private:
    // Returns where the current column's pixel goes.
    unsigned char* here()
    {
        if (!rowStart)
            rowStart = storedRow(image, row, topDown);
        return rowStart + static_cast<size_t>(column) * components;
    }

    // Zeroes the bytes that short runs wrote past the current column, before the column is
    // passed over or the row is left.
    void settle()
    {
        int offset = column * components;
        if (dirtyEnd > offset)
            std::memset(rowStart + offset, 0, static_cast<size_t>(dirtyEnd - offset));
        dirtyEnd = 0;
    }

    Texture& image;
    const PackedPixel* palette;
    bool topDown;
    int width;
    int height;
    int components;
    int row = 0;
    int column = 0;
    unsigned char* rowStart = nullptr;   // the current row, once written to
    int dirtyEnd = 0;                    // end of the bytes written past the column
};

// Fails run-length decoding whose data ran out, with the reason; returns false.
bool runsEnd(ByteCursor& in, const RunCanvas& canvas)
{
    if (canvas.currentRow() < canvas.rows())
        setError("BMP: run-length data ends in row %d of %d", canvas.currentRow() + 1,
                 canvas.rows());
    else
        setError("BMP: run-length data ends without an end-of-bitmap escape");
    return in.fail();
}

// Paints the image from run-length data of 8-bit (fourBit false) or 4-bit indices, up to
// the end-of-bitmap escape, which keeps the row in progress. Every escape's bytes are
// checked once; data that ends before that escape fails.
bool loadRuns(Data& data, Texture& image, const PackedPixel* palette, bool topDown,
              bool fourBit)
{
    RunCanvas canvas(image, palette, topDown);
    ByteCursor in(data);
    unsigned char indices[255];
    for (;;) {
        if (!fourBit) {
            int painted = canvas.fillRuns(in.peek(), in.remaining() / 2);
            in.take(2LL * painted);
        }
        const unsigned char* pair = in.take(2);
        if (!pair)
            return runsEnd(in, canvas);
        int count = pair[0];
        int value = pair[1];
        if (count > 0) {
            // An encoded run: count pixels of one index, or of two alternating nibbles.
            int fits = canvas.room(count);
            if (fourBit) {
                for (int i = 0; i < fits; i++)
                    indices[i] = static_cast<unsigned char>(i % 2 ? value & 15 : value >> 4);
                canvas.put(indices, fits);
            } else {
                canvas.fill(palette[value], fits);
            }
            canvas.advance(count);
            continue;
        }
        switch (value) {
        case 0:  // end of line
            canvas.endLine();
            break;
        case 1:  // end of bitmap
            canvas.finish();
            return in.finish();
        case 2: {  // delta: columns right, rows on
            const unsigned char* move = in.take(2);
            if (!move)
                return runsEnd(in, canvas);
            canvas.delta(move[0], move[1]);
            break;
        }
        default: {
            // An absolute run of value pixels, stored in whole 16-bit words.
            int stored = fourBit ? (value + 1) / 2 : value;
            const unsigned char* source = in.take(stored + stored % 2);
            if (!source)
                return runsEnd(in, canvas);
            int fits = canvas.room(value);
            if (fourBit) {
                unpackIndices<4>(source, fits, indices);
                canvas.put(indices, fits);
            } else {
                canvas.put(source, fits);
            }
            canvas.advance(value);
            break;
        }
        }
    }
}

// Returns what the decoder found, for the image's description: "BMP, 8-bit palette, RLE".
std::string describe(unsigned bits, unsigned compression, bool opaque32)
{
    std::string text = "BMP, " + std::to_string(bits) + (bits <= 8 ? "-bit palette" : "-bit");
    if (opaque32)
        text += ", no alpha";
    unsigned runBits = compression == 1 ? 8 : 4;
    if (compression != 0)
        text += runBits == bits ? ", RLE" : ", " + std::to_string(runBits) + "-bit RLE";
    return text;
}

// Converts the 32-bit rows from source to dest (which may be source or lie before it in the
// same block), as loadRgba32 does: rows opaque until one shows alpha, when the rows before it,
// whose fourth bytes were all 0, get their alpha of 0 back. Returns whether the picture was
// made opaque.
bool convertRgba32Rows(unsigned char* dest, const unsigned char* source, int width, int height)
{
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    bool alphaSeen = false;
    for (int k = 0; k < height; k++, source += rowBytes, dest += rowBytes) {
        if (alphaSeen) {
            storeBgraAsRgba(dest, source, width);
        } else if (anyAlpha(source, width)) {
            alphaSeen = true;
            storeBgraAsRgba(dest, source, width);
            for (unsigned char* p = dest - k * rowBytes + 3; p < dest; p += 4)
                *p = 0;
        } else {
            storeBgrxAsOpaqueRgba(dest, source, width);
        }
    }
    return !alphaSeen;
}

// Converts the 24 or 32-bit rows stored bottom first from offset where they lie, moving each to
// its place in a packed image at the start of data's block, and returns an image that takes
// the block over (data is left empty); null, with data untouched, when data does not own its
// block or does not hold every row with its filler.
Texture* convertInPlace(Data& data, int width, int height, int bits, long long offset)
{
    const int components = bits / 8;
    const long long rowBytes = static_cast<long long>(components) * width;
    const long long stride = (rowBytes + 3) / 4 * 4;
    if (!data.ownsItsBlock() || width == 0 || height == 0 || rowBytes * height > INT_MAX ||
        data.getLength() - offset < stride * height)
        return nullptr;
    unsigned char* block = data.getPtrAt(0);
    // Forward, each row to an earlier place in the same block: the converters allow it.
    bool opaque = false;
    if (bits == 32) {
        opaque = convertRgba32Rows(block, block + offset, width, height);
    } else if (stride == rowBytes) {
        storeBgrAsRgb(block, block + offset, width * height);
    } else {
        for (int k = 0; k < height; k++)
            storeBgrAsRgb(block + k * rowBytes, block + offset + k * stride, width);
    }
    Texture* image = new Texture(width, height, components, data.releaseBlock());
    image->setDescription(describe(static_cast<unsigned>(bits), 0, opaque));
    return image;
}

} // namespace

Texture* BmpLoader::load(Data& data)
{
    return decode(data, false);
}

Texture* BmpLoader::loadConsuming(Data& data)
{
    return decode(data, true);
}

Texture* BmpLoader::decode(Data& data, bool consume)
{
    const unsigned char* header = data.getPtrAt(0);
    if (!header || data.getLength() < headersSize) {
        setError("BMP: file of %d bytes is shorter than its %d-byte headers", data.getLength(),
                 headersSize);
        return nullptr;
    }
    if (header[0] != 'B' || header[1] != 'M') {
        setError("BMP: signature is not \"BM\"");
        return nullptr;
    }
    unsigned infoSize = read32(header + infoSizeAt);
    if (infoSize != infoHeaderSize) {
        setError("BMP: information header of %u bytes is not read (only the 40-byte one)",
                 infoSize);
        return nullptr;
    }
    unsigned planes = read16(header + planesAt);
    if (planes != 1) {
        setError("BMP: %u planes (must be 1)", planes);
        return nullptr;
    }
    unsigned bits = read16(header + bitsAt);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        setError("BMP: %u bits per pixel are not read", bits);
        return nullptr;
    }
    unsigned compression = read32(header + compressionAt);
    if (compression > 2) {
        setError(compression == 3 ? "BMP: compression %u (bit fields) is not read"
                                  : "BMP: compression %u is not read",
                 compression);
        return nullptr;
    }

    int width = static_cast<int>(read32(header + widthAt));
    int height = static_cast<int>(read32(header + heightAt));
    if (width < 0) {
        setError("BMP: width %d is negative", width);
        return nullptr;
    }
    if (height == INT_MIN) {
        setError("BMP: height %d is out of range", height);
        return nullptr;
    }
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (!withinPixelLimit("BMP", width, height))
        return nullptr;

    // Entries run from offset 54 whatever the colour count says; those the file does not
    // hold (its data ends first, or the image has more than 8 bits) are opaque black.
    PackedPixel palette[256];
    std::fill(palette, palette + 256, opaqueBlack);
    if (bits <= 8) {
        int entries = 1 << bits;
        // An entry counts when its blue, green and red bytes are there.
        int present = (data.getLength() - paletteAt + 1) / 4;
        entries = std::min(entries, present);
        const unsigned char* entry = header + paletteAt;
        for (int i = 0; i < entries; i++, entry += 4)
            palette[i] = packPixel(entry[2], entry[1], entry[0], 255);
    }

    // An offset past the end of the file leaves no pixel data to read.
    unsigned pixelOffset = read32(header + pixelOffsetAt);
    bool offsetPastEnd = pixelOffset > static_cast<unsigned>(data.getLength());
    if (consume && (bits == 24 || bits == 32) && compression == 0 && !topDown && !offsetPastEnd) {
        if (Texture* converted = convertInPlace(data, width, height, bits, pixelOffset))
            return converted;
    }

    // Run-length data need not reach every pixel; the rest must be zero.
    bool runLength = compression != 0;
    std::unique_ptr<Texture> image(new Texture(width, height, bits == 32 ? 4 : 3, runLength));
    if (!image->getData() && width > 0 && height > 0) {
        setError("BMP: cannot allocate an image of %d x %d", width, height);
        return nullptr;
    }
    data.seekAbs(offsetPastEnd ? data.getLength() : static_cast<int>(pixelOffset));

    bool ok = false;
    bool opaque32 = false;
    if (compression == 1) {
        ok = loadRle8(data, *image, palette, topDown);
    } else if (compression == 2) {
        ok = loadRle4(data, *image, palette, topDown);
    } else {
        switch (bits) {
        case 1: ok = loadMono(data, *image, palette, topDown); break;
        case 2: ok = loadPal2(data, *image, palette, topDown); break;
        case 4: ok = loadPal4(data, *image, palette, topDown); break;
        case 8: ok = loadPal8(data, *image, palette, topDown); break;
        case 24: ok = loadRgb24(data, *image, topDown); break;
        default: ok = loadRgba32(data, *image, topDown, opaque32); break;
        }
    }
    if (!ok) {
        if (offsetPastEnd)
            setError("BMP: pixel data offset %u is past the end of the file (%d bytes)",
                     pixelOffset, data.getLength());
        return nullptr;
    }
    image->setDescription(describe(bits, compression, opaque32));
    return image.release();
}

bool BmpLoader::loadMono(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    // Each row is read whole, and reading even an empty row fails at the end of the data.
    if (image.getWidth() == 0 && image.getHeight() > 0 && data.atEnd()) {
        setError("BMP: pixel data ends in row 1 of %d", image.getHeight());
        return false;
    }
    return loadPacked<1>(data, image, palette, topDown);
}

bool BmpLoader::loadPal2(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    return loadPacked<2>(data, image, palette, topDown);
}

bool BmpLoader::loadPal4(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    return loadPacked<4>(data, image, palette, topDown);
}

bool BmpLoader::loadPal8(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    int width = image.getWidth();
    return loadRows(data, image, width, topDown,
                    [&](const unsigned char* source, unsigned char* dest) {
                        storeIndexedPixels(dest, source, width, palette, 3);
                    });
}

bool BmpLoader::loadRgb24(Data& data, Texture& image, bool topDown)
{
    int width = image.getWidth();
    return loadRows(data, image, 3LL * width, topDown,
                    [&](const unsigned char* source, unsigned char* dest) {
                        storeBgrAsRgb(dest, source, width);
                    });
}

bool BmpLoader::loadRgba32(Data& data, Texture& image, bool topDown, bool& opaque)
{
    // Writers that keep no alpha leave the fourth byte 0; such pictures are opaque. Until a
    // row shows alpha, rows are stored opaque; the first row that shows alpha has the rows
    // before it converted again from their stored bytes, which lie one stride apart before
    // its own. Pictures that have alpha from their first row on pay one look at that row.
    int width = image.getWidth();
    size_t stride = 4 * static_cast<size_t>(width);
    bool alphaSeen = false;
    int k = 0;
    bool ok = loadRows(data, image, 4LL * width, topDown,
                       [&](const unsigned char* source, unsigned char* dest) {
                           if (alphaSeen) {
                               storeBgraAsRgba(dest, source, width);
                           } else if (anyAlpha(source, width)) {
                               alphaSeen = true;
                               storeBgraAsRgba(dest, source, width);
                               for (int j = 0; j < k; j++)
                                   storeBgraAsRgba(storedRow(image, j, topDown),
                                                   source - (k - j) * stride, width);
                           } else {
                               storeBgrxAsOpaqueRgba(dest, source, width);
                           }
                           k++;
                       });
    opaque = ok && !alphaSeen && k > 0 && width > 0;
    return ok;
}

bool BmpLoader::loadRle8(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    return loadRuns(data, image, palette, topDown, false);
}

bool BmpLoader::loadRle4(Data& data, Texture& image, const PackedPixel* palette, bool topDown)
{
    return loadRuns(data, image, palette, topDown, true);
}

} // namespace vitrel
