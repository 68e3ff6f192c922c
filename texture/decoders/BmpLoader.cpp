#include "texture/decoders/BmpLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/ByteCursor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Reads files with every information header that writers use: the OS/2 1.x core header (12
// bytes: 16-bit sides, palette entries of 3 bytes), the OS/2 2.x headers (16 and 64 bytes),
// and the Windows headers of 40, 52, 56 (V2 and V3: bit-field masks in the header), 108 (V4)
// and 124 bytes (V5); the colour space, gamma and profile fields of V4 and V5 are passed over
// and named in the image's description. Pixels: uncompressed 1, 2, 4, 8, 16, 24 and 32 bits;
// 8-bit (compression 1) and 4-bit (compression 2) run-length data; bit fields (compression 3,
// and 6 with an alpha mask) of 16 and 32-bit pixels, masks taken from the header or from the
// 12 (16 for compression 6) bytes after a 40-byte one. Channels narrower than 8 bits are
// widened by repeating their high bits; 16-bit pixels without masks are 5:5:5. A negative
// height marks a top-down file. The palette starts right after the information header (and
// its masks) and holds the number of entries the header gives (0 meaning 2^bits), read as far
// as the file goes and no further than the pixel data's start; indices past it are opaque
// black. 32-bit pixels and bit fields with an
// alpha mask carry alpha, unless it is 0 in every pixel: such files were written without
// alpha and are opaque.
// Refused, with the reason in lastError(): files shorter than their headers, a signature other
// than "BM", other header sizes, planes other than 1, other bit counts, embedded JPEG and PNG
// (compression 4 and 5), the OS/2 Huffman and 24-bit run-length compressions, bit fields of
// other depths or whose masks are not runs of bits or overlap, top-down run-length data,
// negative widths, a width or height of 0, pictures over the pixel limit (2^28 by default),
// and pixel data that ends early. The file size, image size and resolutions are not read.

namespace vitrel {

namespace {

// The 14-byte file header and the information header; little-endian. The core header of
// OS/2 1.x (12 bytes) has 16-bit fields: its own offsets below.
const int fileHeaderSize = 14;
const int pixelOffsetAt = 10;    // where the pixel data starts
const int infoSizeAt = 14;       // 12, 16, 40, 52, 56, 64, 108 or 124
const int widthAt = 18;          // signed pixels per row
const int heightAt = 22;         // signed rows; negative for a top-down file
const int planesAt = 26;         // 1
const int bitsAt = 28;           // 1, 2, 4, 8, 16, 24 or 32
const int compressionAt = 30;    // 0 none, 1 8-bit runs, 2 4-bit runs, 3 and 6 bit fields
const int coloursUsedAt = 46;    // palette entries; 0 for 2^bits
const int masksAt = 54;          // red, green, blue (and alpha) masks: V2 on, or after a
                                 // 40-byte header with bit fields
const int colourSpaceAt = 70;    // V4 and V5: the colour space's four-character code
const int coreWidthAt = 18;      // 12-byte header: unsigned 16-bit pixels per row
const int coreHeightAt = 20;     // unsigned 16-bit rows, bottom first
const int corePlanesAt = 22;
const int coreBitsAt = 24;

const unsigned coreHeaderSize = 12;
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

// What the headers say about the picture, once read and checked.
struct Header {
    unsigned infoSize = 0;
    int width = 0;
    int height = 0;             // positive; topDown tells the order of the rows
    bool topDown = false;
    unsigned bits = 0;
    unsigned compression = 0;   // 0, 1, 2, or 3 for bit fields (6 is read as 3)
    bool declaredFields = false;  // the file says bit fields (not 16-bit pixels' 5:5:5)
    unsigned masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, for bit fields
    long long paletteAt = 0;    // where the palette starts
    int entryBytes = 4;         // 3 in the OS/2 1.x core header, else 4
    int paletteEntries = 0;     // what the header announces, at most 2^bits
    std::string extras;         // for the description: the header and its colour space
};

// Returns what the decoder found, for the image's description: "BMP, 8-bit palette, RLE".
std::string describe(const Header& h, bool opaque)
{
    unsigned bits = h.bits;
    std::string text = "BMP, " + std::to_string(bits) + (bits <= 8 ? "-bit palette" : "-bit");
    if (h.declaredFields)
        text += ", bit fields";
    if (opaque)
        text += ", no alpha";
    unsigned runBits = h.compression == 1 ? 8 : 4;
    if (h.compression == 1 || h.compression == 2)
        text += runBits == bits ? ", RLE" : ", " + std::to_string(runBits) + "-bit RLE";
    return text + h.extras;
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
Texture* convertInPlace(Data& data, int width, int height, int bits, long long offset,
                        bool& opaque)
{
    const int components = bits / 8;
    const long long rowBytes = static_cast<long long>(components) * width;
    const long long stride = (rowBytes + 3) / 4 * 4;
    if (!data.ownsItsBlock() || width == 0 || height == 0 || rowBytes * height > INT_MAX ||
        data.getLength() - offset < stride * height)
        return nullptr;
    unsigned char* block = data.getPtrAt(0);
    // Forward, each row to an earlier place in the same block: the converters allow it.
    opaque = false;
    if (bits == 32) {
        opaque = convertRgba32Rows(block, block + offset, width, height);
    } else if (stride == rowBytes) {
        storeBgrAsRgb(block, block + offset, width * height);
    } else {
        for (int k = 0; k < height; k++)
            storeBgrAsRgb(block + k * rowBytes, block + offset + k * stride, width);
    }
    return new Texture(width, height, components, data.releaseBlock());
}

// One channel of a bit-field pixel: where its bits sit, and a table that widens each of its
// values to 8 bits (repeating the high bits of a narrower channel, keeping the top 8 of a
// wider one).
struct FieldChannel {
    int shift = 0;
    int bits = 0;   // 0: the pixel does not hold the channel
    unsigned char wide[256] = {};

    unsigned char of(std::uint32_t value) const
    {
        if (bits == 0)
            return 0;
        std::uint32_t v = value >> shift & ((1u << std::min(bits, 8)) - 1);
        return wide[v];
    }
};

// Sets channel up for mask; false when the mask's bits are not one run.
bool takeMask(std::uint32_t mask, FieldChannel& channel)
{
    channel = FieldChannel();
    if (mask == 0)
        return true;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    int bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1))
        bits++;
    if (shift + bits < 32 && (mask >> (shift + bits)) != 0)
        return false;
    // Only the top 8 bits of a wider channel are kept.
    channel.shift = bits > 8 ? shift + bits - 8 : shift;
    channel.bits = bits;
    int kept = std::min(bits, 8);
    for (unsigned v = 0; v < (1u << kept); v++) {
        unsigned out = 0;
        for (int at = 8 - kept; at > -kept; at -= kept)
            out |= at >= 0 ? v << at : v >> -at;
        channel.wide[v] = static_cast<unsigned char>(out & 0xFF);
    }
    return true;
}

// Checks the masks of a bit-field picture and sets up its channels; false, with the reason,
// when a mask is not a run of bits, lies outside the pixel or overlaps another.
bool takeMasks(const Header& h, FieldChannel* channels)
{
    std::uint32_t seen = 0;
    const std::uint32_t inPixel = h.bits == 32 ? 0xFFFFFFFFu : (1u << h.bits) - 1;
    const char* names[4] = {"red", "green", "blue", "alpha"};
    for (int c = 0; c < 4; c++) {
        std::uint32_t mask = h.masks[c];
        if (!takeMask(mask, channels[c]) || (mask & ~inPixel) != 0) {
            setError("BMP: the %s mask 0x%08x is not a run of bits within the %u-bit pixel",
                     names[c], static_cast<unsigned>(mask), h.bits);
            return false;
        }
        if (mask & seen) {
            setError("BMP: the %s mask 0x%08x overlaps another", names[c],
                     static_cast<unsigned>(mask));
            return false;
        }
        seen |= mask;
    }
    return true;
}

// Fills the rows of 16 or 32-bit bit-field pixels through channels; with an alpha channel,
// the image has 4 components and is made opaque when every alpha is 0 (opaque then says so).
bool loadBitFields(Data& data, Texture& image, const Header& h, const FieldChannel* channels,
                   bool& opaque)
{
    const int width = image.getWidth();
    const int components = image.getNumComponents();
    const int bytes = static_cast<int>(h.bits / 8);
    unsigned alphaSeen = 0;
    bool ok = loadRows(data, image, static_cast<long long>(width) * bytes, h.topDown,
                       [&](const unsigned char* source, unsigned char* dest) {
                           for (int x = 0; x < width; x++, source += bytes, dest += components) {
                               std::uint32_t value = bytes == 2 ? read16(source) : read32(source);
                               dest[0] = channels[0].of(value);
                               dest[1] = channels[1].of(value);
                               dest[2] = channels[2].of(value);
                               if (components == 4) {
                                   dest[3] = channels[3].of(value);
                                   alphaSeen |= dest[3];
                               }
                           }
                       });
    opaque = ok && components == 4 && alphaSeen == 0;
    if (opaque) {
        unsigned char* p = image.getData();
        for (long long i = 0; i < static_cast<long long>(width) * image.getHeight(); i++)
            p[4 * i + 3] = 255;
    }
    return ok;
}

// Returns the name of the colour space that a V4 or V5 header gives, for the description.
std::string colourSpaceName(std::uint32_t code)
{
    switch (code) {
    case 0: return "calibrated RGB";
    case 0x73524742: return "sRGB";                     // 'sRGB'
    case 0x57696E20: return "Windows colour space";     // 'Win '
    case 0x4C494E4B: return "linked profile";           // 'LINK'
    case 0x4D424544: return "embedded profile";         // 'MBED'
    default: return "colour space 0x" + [&] {
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(code));
        return std::string(text);
    }();
    }
}

// Returns the header's name for the description; empty for the common 40-byte one.
const char* headerName(unsigned infoSize)
{
    switch (infoSize) {
    case 12: return "OS/2 1.x header";
    case 16:
    case 64: return "OS/2 2.x header";
    case 52: return "V2 header";
    case 56: return "V3 header";
    case 108: return "V4 header";
    case 124: return "V5 header";
    default: return "";
    }
}

// Reads the sides, planes and depth of the information header into h; false, with the
// reason, for a header size that is not read or a file too short for it.
bool readShape(const unsigned char* file, int length, Header& h)
{
    h.infoSize = read32(file + infoSizeAt);
    switch (h.infoSize) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: break;
    default:
        setError("BMP: information header of %u bytes is not read", h.infoSize);
        return false;
    }
    long long needed = fileHeaderSize + static_cast<long long>(h.infoSize);
    if (length < needed) {
        setError("BMP: file of %d bytes is shorter than its %lld-byte headers", length, needed);
        return false;
    }
    unsigned planes;
    if (h.infoSize == coreHeaderSize) {
        h.width = static_cast<int>(read16(file + coreWidthAt));
        h.height = static_cast<int>(read16(file + coreHeightAt));
        planes = read16(file + corePlanesAt);
        h.bits = read16(file + coreBitsAt);
        h.entryBytes = 3;
    } else {
        h.width = static_cast<int>(read32(file + widthAt));
        h.height = static_cast<int>(read32(file + heightAt));
        planes = read16(file + planesAt);
        h.bits = read16(file + bitsAt);
        // The 16-byte OS/2 2.x header ends before the compression field.
        h.compression = h.infoSize > 16 ? read32(file + compressionAt) : 0;
    }
    if (planes != 1) {
        setError("BMP: %u planes (must be 1)", planes);
        return false;
    }
    if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 &&
        h.bits != 24 && h.bits != 32) {
        setError("BMP: %u bits per pixel are not read", h.bits);
        return false;
    }
    return true;
}

// Checks the compression against the depth and finds the masks of bit fields: in the header
// from V2 on, else in the 12 or 16 bytes after a 40-byte header (then counted before the
// palette). 16-bit pixels without bit fields are 5:5:5.
bool readCompression(const unsigned char* file, int length, Header& h)
{
    bool os2 = h.infoSize == 16 || h.infoSize == 64;
    unsigned c = h.compression;
    if (os2 && (c == 3 || c == 4)) {
        setError(c == 3 ? "BMP: compression 3 (OS/2 Huffman) is not read"
                        : "BMP: compression 4 (OS/2 24-bit RLE) is not read");
        return false;
    }
    if (c == 4 || c == 5) {
        setError(c == 4 ? "BMP: compression 4 (embedded JPEG) is not read"
                        : "BMP: compression 5 (embedded PNG) is not read");
        return false;
    }
    if (c > 6) {
        setError("BMP: compression %u is not read", c);
        return false;
    }
    h.paletteAt = fileHeaderSize + static_cast<long long>(h.infoSize);
    if (c == 3 || c == 6) {
        if (h.bits != 16 && h.bits != 32) {
            setError("BMP: bit fields of %u-bit pixels are not read", h.bits);
            return false;
        }
        int count = c == 6 ? 4 : 3;
        if (h.infoSize == infoHeaderSize) {
            h.paletteAt += 4 * count;
            if (length < h.paletteAt) {
                setError("BMP: file of %d bytes ends before the bit-field masks", length);
                return false;
            }
        } else if (h.infoSize < 52) {
            setError("BMP: bit fields with a %u-byte header are not read", h.infoSize);
            return false;
        } else {
            // V2 holds the three colour masks, V3 on the alpha mask too.
            count = h.infoSize >= 56 ? 4 : 3;
        }
        for (int i = 0; i < count; i++)
            h.masks[i] = read32(file + masksAt + 4 * i);
        h.compression = 3;
        h.declaredFields = true;
    } else if (h.bits == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
        h.compression = 3;
    }
    return true;
}

// Reads and checks both headers into h; false, with the reason, for a file that is refused.
bool readHeaders(const unsigned char* file, int length, Header& h)
{
    if (!file || length < fileHeaderSize + 4) {
        setError("BMP: file of %d bytes is shorter than its %d-byte headers", length,
                 fileHeaderSize + static_cast<int>(infoHeaderSize));
        return false;
    }
    if (file[0] != 'B' || file[1] != 'M') {
        setError("BMP: signature is not \"BM\"");
        return false;
    }
    if (!readShape(file, length, h) || !readCompression(file, length, h))
        return false;
    if (h.width < 0) {
        setError("BMP: width %d is negative", h.width);
        return false;
    }
    if (h.height == INT_MIN) {
        setError("BMP: height %d is out of range", h.height);
        return false;
    }
    h.topDown = h.height < 0;
    if (h.topDown)
        h.height = -h.height;
    if (h.width == 0 || h.height == 0) {
        setError("BMP: image of %d x %d has no pixels", h.width, h.height);
        return false;
    }
    if (h.topDown && (h.compression == 1 || h.compression == 2)) {
        setError("BMP: top-down run-length data is not read");
        return false;
    }
    if (h.bits <= 8) {
        unsigned announced = h.infoSize >= 36 ? read32(file + coloursUsedAt) : 0;
        unsigned most = 1u << h.bits;
        h.paletteEntries = static_cast<int>(announced == 0 || announced > most ? most : announced);
    }
    const char* name = headerName(h.infoSize);
    if (*name)
        h.extras = std::string(", ") + name;
    if (h.infoSize >= 108)
        h.extras += ", " + colourSpaceName(read32(file + colourSpaceAt));
    return true;
}

// Fills palette from the entries the file holds of those the header announces, up to where
// the pixel data starts when that lies after the palette's start; the rest stay opaque black.
// An entry counts when its blue, green and red bytes are there.
void readPalette(const unsigned char* file, int length, const Header& h, unsigned pixelOffset,
                 PackedPixel* palette)
{
    std::fill(palette, palette + 256, opaqueBlack);
    long long end = length;
    if (pixelOffset > h.paletteAt && pixelOffset < end)
        end = pixelOffset;
    if (h.paletteAt >= end)
        return;
    long long present = (end - h.paletteAt + h.entryBytes - 3) / h.entryBytes;
    int entries = static_cast<int>(std::min<long long>(h.paletteEntries, present));
    const unsigned char* entry = file + h.paletteAt;
    for (int i = 0; i < entries; i++, entry += h.entryBytes)
        palette[i] = packPixel(entry[2], entry[1], entry[0], 255);
}

// Tells whether bit-field masks are those of plain 32-bit blue, green, red, alpha pixels,
// which the fast path of uncompressed 32-bit files reads.
bool plainBgra(const Header& h)
{
    return h.bits == 32 && h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 &&
           h.masks[2] == 0x000000FF && h.masks[3] == 0xFF000000;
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
    const unsigned char* file = data.getPtrAt(0);
    const int length = file ? data.getLength() : 0;
    Header h;
    if (!readHeaders(file, length, h))
        return nullptr;
    if (!withinPixelLimit("BMP", h.width, h.height))
        return nullptr;
    const int width = h.width;
    const int height = h.height;
    const bool topDown = h.topDown;

    // Bit fields of the plain 32-bit layout go the way of uncompressed 32-bit pixels.
    FieldChannel channels[4];
    bool fields = h.compression == 3 && !plainBgra(h);
    if (fields && !takeMasks(h, channels))
        return nullptr;
    unsigned bits = h.bits;
    unsigned compression = fields ? 3 : h.compression == 3 ? 0 : h.compression;

    // An offset past the end of the file leaves no pixel data to read.
    unsigned pixelOffset = read32(file + pixelOffsetAt);
    PackedPixel palette[256];
    readPalette(file, length, h, pixelOffset, palette);

    bool offsetPastEnd = pixelOffset > static_cast<unsigned>(length);
    bool opaque = false;
    if (consume && (bits == 24 || bits == 32) && compression == 0 && !topDown && !offsetPastEnd) {
        if (Texture* converted = convertInPlace(data, width, height, bits, pixelOffset, opaque)) {
            converted->setDescription(describe(h, opaque));
            return converted;
        }
    }

    // Run-length data need not reach every pixel; the rest must be zero.
    bool runLength = compression == 1 || compression == 2;
    int components = fields ? (h.masks[3] ? 4 : 3) : bits == 32 ? 4 : 3;
    std::unique_ptr<Texture> image(new Texture(width, height, components, runLength));
    if (!image->getData()) {
        setError("BMP: cannot allocate an image of %d x %d", width, height);
        return nullptr;
    }
    data.seekAbs(offsetPastEnd ? length : static_cast<int>(pixelOffset));

    bool ok = false;
    if (compression == 1) {
        ok = loadRle8(data, *image, palette, topDown);
    } else if (compression == 2) {
        ok = loadRle4(data, *image, palette, topDown);
    } else if (fields) {
        ok = loadBitFields(data, *image, h, channels, opaque);
    } else {
        switch (bits) {
        case 1: ok = loadMono(data, *image, palette, topDown); break;
        case 2: ok = loadPal2(data, *image, palette, topDown); break;
        case 4: ok = loadPal4(data, *image, palette, topDown); break;
        case 8: ok = loadPal8(data, *image, palette, topDown); break;
        case 24: ok = loadRgb24(data, *image, topDown); break;
        default: ok = loadRgba32(data, *image, topDown, opaque); break;
        }
    }
    if (!ok) {
        if (offsetPastEnd)
            setError("BMP: pixel data offset %u is past the end of the file (%d bytes)",
                     pixelOffset, length);
        return nullptr;
    }
    image->setDescription(describe(h, opaque));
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
