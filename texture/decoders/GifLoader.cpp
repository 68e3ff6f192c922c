#include "texture/decoders/GifLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/decoders/ByteCursor.h"
#include "texture/decoders/PixelRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Reads the logical screen descriptor and global colour table, then blocks up to the trailer
// (or, for the first frame only, up to that frame): extensions are passed over sub-block by
// sub-block, except the graphic control extension, whose disposal method and transparent
// index apply to the next frame. A frame is drawn at its offset on the logical screen, clipped
// to it, from its local colour table or the global one, rows in interlaced order where it says
// so; its transparent index leaves the screen below as it was. A frame must lie within the
// screen (as stb_image also requires), so that no frame costs more than the layer it makes. Pixels no frame has drawn are
// transparent black: the background colour index is not painted, as viewers of the format
// do, so that transparency shows as alpha. After a frame, disposal method 2 clears its
// rectangle to transparent black and method 3 restores what was there before it (for the next
// frame's layer). Indices past the colour table are
// opaque black. Refused, with the reason: other signatures, a logical screen of 0 pixels or
// over the pixel limit, a frame that reaches past the screen, a file without any frame, blocks or colour tables cut short, an LZW
// code size above 11, codes that are not yet in the table, a frame without a colour table, and
// frame data that ends before the frame's last pixel; codes past the last pixel are not read.

namespace vitrel {

namespace {

const int screenAt = 6;           // the logical screen descriptor, after "GIF89a"
const int screenBytes = 7;        // width (2), height (2), flags, background index, aspect
const int colourTableFlag = 0x80; // in the screen's and each frame's flags
const int interlaceFlag = 0x40;   // in a frame's flags
const int maxCodeBits = 12;

int read16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

// Reads the sub-blocks of frame data as one stream of bits, least significant first.
class SubBlockBits {
public:
    explicit SubBlockBits(ByteCursor& in) : in(in) {}

    // Returns the next code of bits bits, or -1 when the sub-blocks end first.
    int read(int bits)
    {
        while (count < bits) {
            if (left == 0 && !nextBlock())
                return -1;
            buffer |= static_cast<std::uint32_t>(*block++) << count;
            left--;
            count += 8;
        }
        int code = static_cast<int>(buffer & ((1u << bits) - 1));
        buffer >>= bits;
        count -= bits;
        return code;
    }

    // Passes over the rest of the sub-blocks and the terminator; false when they are cut.
    bool skipRest()
    {
        if (ended)
            return true;
        while (nextBlock()) {
        }
        return ended;
    }

private:
    // Moves to the next sub-block; false at the terminator or the end of the data.
    bool nextBlock()
    {
        if (ended)
            return false;
        int size = in.byte();
        if (size <= 0) {
            ended = size == 0;
            return false;
        }
        block = in.take(size);
        if (!block)
            return false;
        left = size;
        return true;
    }

    ByteCursor& in;
    const unsigned char* block = nullptr;
    int left = 0;
    std::uint32_t buffer = 0;
    int count = 0;
    bool ended = false;
};

// The string table of the decoder: each code's last byte, the code before it and its length.
struct CodeTable {
    std::uint16_t prefix[1 << maxCodeBits];
    std::uint8_t suffix[1 << maxCodeBits];
    std::uint16_t length[1 << maxCodeBits];
};

// Writes the string of code at out[0] to out[length - 1], keeping only the bytes before
// limit; returns its first byte.
std::uint8_t writeString(const CodeTable& table, int code, std::uint8_t* out,
                         const std::uint8_t* limit)
{
    int n = table.length[code];
    for (int i = n - 1; i > 0; i--) {
        if (out + i < limit)
            out[i] = table.suffix[code];
        code = table.prefix[code];
    }
    if (out < limit)
        out[0] = table.suffix[code];
    return table.suffix[code];
}

// Decodes a frame's LZW data into count indices; false with the reason.
bool decodeLzw(SubBlockBits& bits, int minBits, std::uint8_t* out, size_t count, CodeTable& table)
{
    const int clear = 1 << minBits;
    const int end = clear + 1;
    for (int i = 0; i < clear; i++) {
        table.prefix[i] = 0;
        table.suffix[i] = static_cast<std::uint8_t>(i);
        table.length[i] = 1;
    }
    int codeBits = minBits + 1;
    int next = clear + 2;
    int previous = -1;
    size_t written = 0;
    const std::uint8_t* limit = out + count;
    while (written < count) {
        int code = bits.read(codeBits);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            codeBits = minBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > clear) {
                setError("GIF: code %d comes before any string is in the table", code);
                return false;
            }
            out[written++] = static_cast<std::uint8_t>(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next == (1 << maxCodeBits))) {
            setError("GIF: code %d is not yet in the table", code);
            return false;
        }
        std::uint8_t first;
        if (code < next) {
            first = writeString(table, code, out + written, limit);
        } else {
            // The code being defined: the previous string and its own first byte.
            first = writeString(table, previous, out + written, limit);
            if (out + written + table.length[previous] < limit)
                out[written + table.length[previous]] = first;
        }
        if (next < (1 << maxCodeBits)) {
            table.prefix[next] = static_cast<std::uint16_t>(previous);
            table.suffix[next] = first;
            table.length[next] = static_cast<std::uint16_t>(table.length[previous] + 1);
            next++;
            if (next == (1 << codeBits) && codeBits < maxCodeBits)
                codeBits++;
        }
        written += table.length[code];
        previous = code;
    }
    if (written < count) {
        setError("GIF: frame data ends at pixel %zu of %zu", written, count);
        return false;
    }
    return true;
}

// A frame's rectangle and how to draw it.
struct Frame {
    int left, top, width, height;
    bool interlaced;
    const PackedPixel* palette;
    int transparent;   // -1 for none
    int disposal;
};

// Reads a colour table of 2^(bits + 1) entries into palette (256 entries, the rest black).
bool readColourTable(ByteCursor& in, int bits, PackedPixel* palette)
{
    const int entries = 2 << bits;
    const unsigned char* table = in.take(entries * 3);
    if (!table) {
        setError("GIF: a colour table of %d entries is cut short", entries);
        return false;
    }
    std::fill(palette, palette + 256, packPixel(0, 0, 0, 255));
    for (int i = 0; i < entries; i++)
        palette[i] = packPixel(table[3 * i], table[3 * i + 1], table[3 * i + 2], 255);
    return true;
}

// Returns the screen row that stored row k of a frame of this height fills.
int interlacedRow(int k, int height)
{
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        int rows = (height - starts[pass] + steps[pass] - 1) / steps[pass];
        if (rows < 0)
            rows = 0;
        if (k < rows)
            return starts[pass] + k * steps[pass];
        k -= rows;
    }
    return 0;
}

// Draws a frame's indices on the screen (rows top first; 4 bytes a pixel).
void drawFrame(const Frame& f, const std::uint8_t* indices, std::vector<PackedPixel>& screen,
               int screenWidth, int screenHeight)
{
    for (int k = 0; k < f.height; k++) {
        int y = f.top + (f.interlaced ? interlacedRow(k, f.height) : k);
        if (y >= screenHeight)
            continue;
        const std::uint8_t* row = indices + static_cast<size_t>(k) * f.width;
        PackedPixel* dest = screen.data() + static_cast<size_t>(y) * screenWidth;
        int right = std::min(f.left + f.width, screenWidth);
        for (int x = f.left; x < right; x++) {
            int index = row[x - f.left];
            if (index != f.transparent)
                dest[x] = f.palette[index];
        }
    }
}

// Fills a frame's rectangle, clipped to the screen, with pixel.
void fillRect(const Frame& f, PackedPixel pixel, std::vector<PackedPixel>& screen,
              int screenWidth, int screenHeight)
{
    if (f.left >= screenWidth || f.top >= screenHeight)
        return;
    int bottom = std::min(f.top + f.height, screenHeight);
    int right = std::min(f.left + f.width, screenWidth);
    for (int y = f.top; y < bottom; y++)
        std::fill(screen.begin() + static_cast<long>(y) * screenWidth + f.left,
                  screen.begin() + static_cast<long>(y) * screenWidth + right, pixel);
}

// Passes over the sub-blocks of an extension; false when they are cut.
bool skipSubBlocks(ByteCursor& in)
{
    for (;;) {
        int size = in.byte();
        if (size < 0 || !in.take(size)) {
            setError("GIF: an extension block is cut short");
            return false;
        }
        if (size == 0)
            return true;
    }
}

// The state of a decode: the screen and what applies to the next frame.
struct Decoder {
    Decoder(ByteCursor& in, Raster& picture, int width, int height)
        : in(in), picture(picture), width(width), height(height)
    {
    }

    ByteCursor& in;
    Raster& picture;
    int width, height;
    PackedPixel global[256] = {};
    bool hasGlobal = false;
    PackedPixel background = 0;   // transparent black
    std::vector<PackedPixel> screen;
    std::vector<std::uint8_t> indices;
    std::unique_ptr<CodeTable> table{new CodeTable};
    int transparent = -1;
    int disposal = 0;
    int frames = 0;
    bool interlaced = false;
    bool local = false;

    // Reads a graphic control extension (its label read): the disposal method and the
    // transparent index in its first sub-block, then the sub-blocks up to the terminator.
    bool readControl()
    {
        int size = in.byte();
        const unsigned char* body = size < 0 ? nullptr : in.take(size);
        if (!body) {
            setError("GIF: a graphic control extension is cut short");
            return false;
        }
        if (size >= 4) {
            disposal = body[0] >> 2 & 7;
            transparent = body[0] & 1 ? body[3] : -1;
        }
        return size == 0 || skipSubBlocks(in);
    }

    // Reads and draws one frame (its separator read), then stores the layer when every
    // frame is kept and applies its disposal.
    bool readFrame(bool keepAll)
    {
        const unsigned char* d = in.take(9);
        if (!d) {
            setError("GIF: an image descriptor is cut short");
            return false;
        }
        Frame f{read16(d), read16(d + 2), read16(d + 4), read16(d + 6),
                (d[8] & interlaceFlag) != 0, global, transparent, disposal};
        PackedPixel localTable[256];
        if (d[8] & colourTableFlag) {
            if (!readColourTable(in, d[8] & 7, localTable))
                return false;
            f.palette = localTable;
            local = true;
        } else if (!hasGlobal) {
            setError("GIF: frame %d has no colour table", frames + 1);
            return false;
        }
        interlaced = interlaced || f.interlaced;
        int minBits = in.byte();
        if (minBits < 0 || minBits > 11) {
            setError(minBits < 0 ? "GIF: frame data is cut short"
                                 : "GIF: LZW code size %d is above 11", minBits);
            return false;
        }
        if (minBits < 1)
            minBits = 1;
        // A frame lies within the screen, so that its indices cost no more than the layer
        // they make.
        if (f.left + f.width > width || f.top + f.height > height) {
            setError("GIF: frame %d, %d x %d at (%d, %d), reaches past the %d x %d screen",
                     frames + 1, f.width, f.height, f.left, f.top, width, height);
            return false;
        }
        size_t count = static_cast<size_t>(f.width) * f.height;
        indices.resize(count);
        SubBlockBits bits(in);
        if (count > 0 && !decodeLzw(bits, minBits, indices.data(), count, *table))
            return false;
        if (!bits.skipRest()) {
            setError("GIF: frame data is cut short");
            return false;
        }
        std::vector<PackedPixel> before;
        if (f.disposal == 3 && keepAll)
            before = screen;
        drawFrame(f, indices.data(), screen, width, height);
        frames++;
        transparent = -1;
        disposal = 0;
        if (!keepAll)
            return true;
        if (!storeLayer())
            return false;
        if (f.disposal == 2)
            fillRect(f, background, screen, width, height);
        else if (f.disposal == 3)
            screen.swap(before);
        return true;
    }

    // Adds the screen as the picture's next layer, rows bottom first: into the image itself
    // when it was shaped for the first frame, else after the layers grown so far.
    bool storeLayer()
    {
        unsigned char* base = nullptr;
        if (picture.image) {
            base = picture.data();
        } else {
            if (!appendLayer(picture, "GIF", nullptr))
                return false;
            base = picture.row(0, picture.layers - 1);
        }
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; y++)
            std::memcpy(base + static_cast<size_t>(height - 1 - y) * rowBytes,
                        &screen[static_cast<size_t>(y) * width], rowBytes);
        return true;
    }
};

// Reads blocks up to the trailer, or the first frame; false with the reason.
bool readBlocks(Decoder& d, bool keepAll)
{
    for (;;) {
        int block = d.in.byte();
        if (block == 0x3B || (block < 0 && d.frames > 0 && keepAll))
            break;
        if (block == 0x2C) {
            if (!d.readFrame(keepAll))
                return false;
            if (!keepAll)
                return true;
        } else if (block == 0x21) {
            int label = d.in.byte();
            bool ok = label == 0xF9 ? d.readControl() : label >= 0 && skipSubBlocks(d.in);
            if (!ok) {
                if (label < 0)
                    setError("GIF: an extension block is cut short");
                return false;
            }
        } else if (block < 0) {
            setError("GIF: the file ends before its first frame");
            return false;
        } else {
            setError("GIF: block 0x%02X is not a GIF block", block);
            return false;
        }
    }
    if (d.frames == 0) {
        setError("GIF: the file holds no frame");
        return false;
    }
    return true;
}

} // namespace

bool decodeGif(Data& data, GifLoader::Frames frames, Raster& picture, std::string& description)
{
    ByteCursor in(data);
    const unsigned char* head = in.take(screenAt + screenBytes);
    if (!head || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        setError(head ? "GIF: the file does not start with \"GIF87a\" or \"GIF89a\""
                      : "GIF: file of %d bytes is shorter than its header", data.getLength());
        return in.fail();
    }
    const unsigned char* screen = head + screenAt;
    Decoder d(in, picture, read16(screen), read16(screen + 2));
    const bool keepAll = frames == GifLoader::Frames::all;
    if (!shapeRaster(picture, "GIF", d.width, d.height, 4, Channel::u8, keepAll ? 0 : 1))
        return in.fail();
    if (screen[4] & colourTableFlag) {
        if (!readColourTable(in, screen[4] & 7, d.global))
            return in.fail();
        d.hasGlobal = true;
    }
    d.screen.assign(static_cast<size_t>(d.width) * d.height, d.background);
    if (!readBlocks(d, keepAll))
        return in.fail();
    if (!keepAll && !d.storeLayer())
        return in.fail();
    description = std::string("GIF, ") + (d.local ? "local" : "global") + " palette";
    if (d.interlaced)
        description += ", interlaced";
    if (keepAll)
        description += ", " + std::to_string(d.frames) + (d.frames == 1 ? " frame" : " frames");
    return in.finish();
}

Texture* GifLoader::load(Data& data)
{
    Raster picture;
    std::string description;
    if (!decodeGif(data, frames, picture, description))
        return nullptr;
    return rasterToTexture(picture, "GIF", description);
}

} // namespace vitrel
