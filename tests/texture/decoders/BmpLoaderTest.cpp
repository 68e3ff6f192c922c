#include "texture/decoders/BmpLoader.h"

#include "core/Limits.h"
#include "files/Data.h"
#include "texture/Texture.h"

#include "support/DecoderCases.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

using vitrel::BmpLoader;
using vitrel::Data;
using vitrel::Texture;
using namespace vitrel::test;

namespace {

// The fields of the file header and the 40-byte information header. A pixel offset of -1
// means right after the palette given to bmpFile.
struct Header {
    int width = 1;
    int height = 1;
    int bits = 24;
    int compression = 0;
    int planes = 1;
    int infoSize = 40;
    int coloursUsed = 0;
    long long pixelOffset = -1;
    std::string signature = "BM";
};

std::string bmpFile(const Header& h, const std::string& palette, const std::string& pixels)
{
    long long offset = h.pixelOffset < 0 ? 54 + static_cast<long long>(palette.size())
                                         : h.pixelOffset;
    std::string file = h.signature + le32(54 + palette.size() + pixels.size()) + le32(0) +
                       le32(offset);
    file += le32(h.infoSize) + le32(h.width) + le32(h.height) + le16(h.planes) + le16(h.bits) +
            le32(h.compression) + le32(static_cast<long long>(pixels.size())) + le32(2835) +
            le32(2835) + le32(h.coloursUsed) + le32(0);
    return file + palette + pixels;
}

// A file whose information header is of infoSize bytes (16 to 124), the masks filling what
// the header has room for after its first 40 bytes; extra goes between the header and the
// palette (masks after a 40-byte header), and the pixels follow the palette.
std::string sizedFile(int infoSize, const Header& h, std::vector<long long> masks,
                      const std::string& extra, const std::string& palette,
                      const std::string& pixels)
{
    std::string info = le32(infoSize) + le32(h.width) + le32(h.height) + le16(1) + le16(h.bits) +
                       le32(h.compression) + le32(static_cast<long long>(pixels.size())) +
                       le32(2835) + le32(2835) + le32(h.coloursUsed) + le32(0);
    for (long long mask : masks)
        info += le32(mask);
    if (infoSize >= 108)
        info = info.substr(0, 56) + "BGRs" + info.substr(56);  // the colour space: sRGB
    info.resize(static_cast<size_t>(infoSize), '\0');
    long long offset = 14 + infoSize + static_cast<long long>(extra.size() + palette.size());
    return "BM" + le32(offset + static_cast<long long>(pixels.size())) + le32(0) + le32(offset) +
           info + extra + palette + pixels;
}

Header shape(int bits, int width, int height, int compression = 0)
{
    Header h;
    h.bits = bits;
    h.width = width;
    h.height = height;
    h.compression = compression;
    return h;
}

// A palette of count entries; entry i has red 10 + i, green 20 + i, blue 30 + i (modulo 256).
std::string palette(int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += bytes({(30 + i) & 0xFF, (20 + i) & 0xFF, (10 + i) & 0xFF, 0});
    return out;
}

// The three bytes of palette(n) entry i, for expected pixels.
std::vector<int> entry(int i)
{
    return {(10 + i) & 0xFF, (20 + i) & 0xFF, (30 + i) & 0xFF};
}

std::vector<int> entries(std::initializer_list<int> indices)
{
    std::vector<int> out;
    for (int i : indices) {
        if (i < 0)
            out.insert(out.end(), {0, 0, 0});
        else
            for (int v : entry(i))
                out.push_back(v);
    }
    return out;
}

const int zero = -1;  // in entries(): a pixel of zeros

BmpLoader loader;

Decoded decode(const std::string& file)
{
    return decodeWith(loader, file);
}

std::vector<Good> goodFiles()
{
    std::vector<Good> cases;
    cases.push_back({"rgb24 one pixel wide has a filler byte per row",
                     bmpFile(shape(24, 1, 2), "", bytes({1, 2, 3, 0, 4, 5, 6, 0})), 1, 2, 3,
                     {3, 2, 1, 6, 5, 4}, -1, "BMP, 24-bit"});
    cases.push_back({"rgb24 four pixels wide has none",
                     bmpFile(shape(24, 4, 1), "", bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})),
                     4, 1, 3, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}});
    cases.push_back({"rgb24 top-down file",
                     bmpFile(shape(24, 1, -2), "", bytes({1, 2, 3, 0, 4, 5, 6, 0})), 1, 2, 3,
                     {6, 5, 4, 3, 2, 1}});
    {
        Header h = shape(24, 1, 1);
        h.pixelOffset = 60;
        cases.push_back({"pixel data offset is honoured",
                         bmpFile(h, "", "gap..." + bytes({1, 2, 3, 0})), 1, 1, 3, {3, 2, 1}});
    }
    cases.push_back({"rgba32 keeps the fourth byte as alpha",
                     bmpFile(shape(32, 3, 1), "", bytes({1, 2, 3, 0, 4, 5, 6, 200, 7, 8, 9, 255})),
                     3, 1, 4, {3, 2, 1, 0, 6, 5, 4, 200, 9, 8, 7, 255}, -1, "BMP, 32-bit"});
    // Files written without alpha leave the fourth byte 0 everywhere; one pixel of another
    // value anywhere, even in the last row, makes the fourth bytes alpha.
    cases.push_back({"rgba32 whose fourth bytes are all 0 is opaque",
                     bmpFile(shape(32, 2, 2), "", bytes({1, 2, 3, 0, 4, 5, 6, 0,
                                                         7, 8, 9, 0, 10, 11, 12, 0})),
                     2, 2, 4, {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}, -1,
                     "BMP, 32-bit, no alpha"});
    cases.push_back({"rgba32 with one fourth byte set in its last row keeps alpha",
                     bmpFile(shape(32, 2, 2), "", bytes({1, 2, 3, 0, 4, 5, 6, 0,
                                                         7, 8, 9, 0, 10, 11, 12, 1})),
                     2, 2, 4, {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 1}});
    cases.push_back({"rgba32 top-down with alpha from its second stored row",
                     bmpFile(shape(32, 1, -3), "", bytes({1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 0})),
                     1, 3, 4, {9, 8, 7, 0, 6, 5, 4, 9, 3, 2, 1, 0}});
    {
        // As many tools write it: entry 0 white, entry 1 black.
        std::string whiteThenBlack = bytes({255, 255, 255, 0, 0, 0, 0, 0});
        std::vector<int> pixels;
        for (int bit : {1, 0, 1, 0, 0, 0, 0, 0, 0, 1})
            pixels.insert(pixels.end(), {255 - bit * 255, 255 - bit * 255, 255 - bit * 255});
        cases.push_back({"mono pixels are palette entries",
                         bmpFile(shape(1, 10, 1), whiteThenBlack, bytes({0xA0, 0x40, 0, 0})), 10,
                         1, 3, pixels, -1, "BMP, 1-bit palette"});
        cases.push_back({"mono with other colours",
                         bmpFile(shape(1, 3, 1), palette(2), bytes({0x40, 0, 0, 0})), 3, 1, 3,
                         entries({0, 1, 0})});
    }
    // One entry, then the pixels: entry 1, which the pixel data would hold, is opaque black,
    // as in the other palette depths.
    cases.push_back({"mono short palette ends where the pixels start",
                     bmpFile(shape(1, 2, 1), palette(1), bytes({0x40, 0, 0, 0})), 2, 1, 3,
                     {10, 20, 30, 0, 0, 0}});
    cases.push_back({"pal2 uses its four entries",
                     bmpFile(shape(2, 5, 1), palette(4), bytes({0x1B, 0x80, 0, 0})), 5, 1, 3,
                     entries({0, 1, 2, 3, 2})});
    {
        std::vector<int> pixels = entries({1, 2, 3});
        for (int v : entries({4, 5, 6}))
            pixels.push_back(v);
        cases.push_back({"pal4 of odd width uses the high nibble of the last byte",
                         bmpFile(shape(4, 3, 2), palette(16),
                                 bytes({0x12, 0x3F, 0, 0, 0x45, 0x6E, 0, 0})),
                         3, 2, 3, pixels});
    }
    {
        Header h = shape(8, 3, 1);
        h.coloursUsed = 2;
        cases.push_back({"pal8 indices past the header's colour count are opaque black",
                         bmpFile(h, palette(2), bytes({3, 1, 255, 0})), 3, 1, 3,
                         {0, 0, 0, 11, 21, 31, 0, 0, 0}, -1, "BMP, 8-bit palette"});
    }
    // Rows wider than 256 pixels, of odd width, at each depth below a byte.
    for (int bits : {1, 2, 4}) {
        const int width = 301;
        const int perByte = 8 / bits;
        std::string row((width + perByte - 1) / perByte, '\0');
        std::vector<int> pixels;
        for (int i = 0; i < width; i++) {
            int index = (i * 7 + i / 5) % (1 << bits);
            row[static_cast<size_t>(i / perByte)] |=
                static_cast<char>(index << (8 - bits * (1 + i % perByte)));
            std::vector<int> colour = entry(index);
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
        row.resize((row.size() + 3) / 4 * 4, '\0');
        static const char* names[] = {"", "mono row of 301 pixels", "pal2 row of 301 pixels", "",
                                      "pal4 row of 301 pixels"};
        cases.push_back({names[bits], bmpFile(shape(bits, width, 1), palette(1 << bits), row),
                         width, 1, 3, pixels});
    }
    // Two entries, then the pixels: entries 2 and 3 are not taken from the pixel bytes.
    cases.push_back({"short palette ends where the pixels start",
                     bmpFile(shape(8, 4, 1), palette(2), bytes({0, 1, 2, 3})), 4, 1, 3,
                     {10, 20, 30, 11, 21, 31, 0, 0, 0, 0, 0, 0}});

    // Other information headers; the palette starts right after each.
    cases.push_back({"OS/2 1.x core header: 16-bit sides, 3-byte palette entries",
                     "BM" + le32(14 + 12 + 6 + 4) + le32(0) + le32(14 + 12 + 6) + le32(12) +
                         le16(3) + le16(1) + le16(1) + le16(1) + bytes({1, 2, 3, 4, 5, 6}) +
                         bytes({0xA0, 0, 0, 0}),
                     3, 1, 3, {6, 5, 4, 3, 2, 1, 6, 5, 4}, -1, "BMP, 1-bit palette, OS/2 1.x header"});
    cases.push_back({"OS/2 2.x 16-byte header ends before the compression",
                     sizedFile(16, shape(24, 1, 1), {}, "", "", bytes({1, 2, 3, 0})), 1, 1, 3,
                     {3, 2, 1}, -1, "BMP, 24-bit, OS/2 2.x header"});
    {
        Header h = shape(8, 2, 1);
        h.coloursUsed = 2;
        cases.push_back({"OS/2 2.x 64-byte header with a palette of two",
                         sizedFile(64, h, {}, "", palette(2), bytes({1, 0, 0, 0})), 2, 1, 3,
                         entries({1, 0})});
    }
    {
        Header h = shape(16, 2, 1, 3);
        cases.push_back({"V2 header: 5:6:5 masks in the header",
                         sizedFile(52, h, {0xF800, 0x07E0, 0x001F}, "", "",
                                   le16(0xF800) + le16(0x07E0 | 0x0001)),
                         2, 1, 3, {255, 0, 0, 0, 255, 8}, -1, "BMP, 16-bit, bit fields, V2 header"});
        h = shape(16, 1, 1, 6);
        cases.push_back({"V2 header with alpha bit fields holds no alpha mask",
                         sizedFile(52, h, {0x7C00, 0x03E0, 0x001F}, "", "", le16(0x7C00) + le16(0)),
                         1, 1, 3, {255, 0, 0}});
        h = shape(16, 2, 1, 3);
        cases.push_back({"V3 header: 4:4:4:4 with alpha widened",
                         sizedFile(56, h, {0x0F00, 0x00F0, 0x000F, 0xF000}, "", "",
                                   le16(0x1F80) + le16(0x8012)),
                         2, 1, 4, {255, 136, 0, 17, 0, 17, 34, 136}});
        h = shape(32, 1, 1, 3);
        cases.push_back({"V4 header: 10-bit channels keep their top 8 bits",
                         sizedFile(108, h, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, "", "",
                                   le32(0x3FF00000LL | (0x200 << 10) | 0x003)),
                         1, 1, 3, {255, 128, 0}, -1, "BMP, 32-bit, bit fields, V4 header, sRGB"});
        h = shape(16, 2, 1, 3);
        cases.push_back({"masks in the 12 bytes after a 40-byte header",
                         sizedFile(40, h, {}, le32(0x7C00) + le32(0x03E0) + le32(0x001F), "",
                                   le16(0x7C00) + le16(0x0421)),
                         2, 1, 3, {255, 0, 0, 8, 8, 8}, -1, "BMP, 16-bit, bit fields"});
        h = shape(32, 1, 1, 6);
        cases.push_back({"alpha bit fields: 16 bytes of masks after a 40-byte header",
                         sizedFile(40, h, {},
                                   le32(0xFF) + le32(0xFF00) + le32(0xFF0000) + le32(0xFF000000LL),
                                   "", bytes({1, 2, 3, 4})),
                         1, 1, 4, {1, 2, 3, 4}});
        h = shape(32, 2, 1, 3);
        cases.push_back({"bit fields whose alpha is 0 everywhere are opaque",
                         sizedFile(56, h, {0xFF, 0xFF00, 0xFF0000, 0xFF000000LL}, "", "",
                                   bytes({1, 2, 3, 0, 4, 5, 6, 0})),
                         2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 255}, -1,
                         "BMP, 32-bit, bit fields, no alpha, V3 header"});
    }
    cases.push_back({"16-bit pixels without bit fields are 5:5:5",
                     bmpFile(shape(16, 2, 1), "", le16(0x7FFF) + le16(0x8010)), 2, 1, 3,
                     {255, 255, 255, 0, 0, 132}, -1, "BMP, 16-bit"});

    // 8-bit runs.
    std::string runs = bytes({0x03, 0x05, 0x00, 0x00,               // three of entry 5, end of line
                              0x00, 0x03, 0x01, 0x02, 0x03, 0x00,   // absolute 1, 2, 3 and filler
                              0x00, 0x00, 0x00, 0x01});
    cases.push_back({"rle8 encoded and absolute runs", bmpFile(shape(8, 4, 2, 1), palette(8), runs),
                     4, 2, 3, entries({5, 5, 5, zero, 1, 2, 3, zero}), -1,
                     "BMP, 8-bit palette, RLE"});
    cases.push_back({"rle8 delta moves right and on; rows passed over are zero",
                     bmpFile(shape(8, 6, 4, 1), palette(8),
                             bytes({0x01, 0x01, 0x00, 0x02, 0x04, 0x02, 0x01, 0x02, 0x00, 0x01})),
                     6, 4, 3,
                     entries({1,    zero, zero, zero, zero, zero,    // row 0
                              zero, zero, zero, zero, zero, zero,    // passed over
                              zero, zero, zero, zero, zero, 2,       // four right of column 1
                              zero, zero, zero, zero, zero, zero})});
    cases.push_back({"rle8 delta on the same row keeps the pixels before it",
                     bmpFile(shape(8, 6, 1, 1), palette(8),
                             bytes({0x02, 0x01, 0x00, 0x02, 0x02, 0x00, 0x01, 0x03, 0x00, 0x01})),
                     6, 1, 3, entries({1, 1, zero, zero, 3, zero})});
    cases.push_back({"rle8 end of bitmap keeps the row in progress",
                     bmpFile(shape(8, 3, 2, 1), palette(8),
                             bytes({0x03, 0x04, 0x00, 0x00, 0x02, 0x06, 0x00, 0x01})),
                     3, 2, 3, entries({4, 4, 4, 6, 6, zero})});
    cases.push_back({"rle8 runs stop at the end of the row",
                     bmpFile(shape(8, 3, 2, 1), palette(8),
                             bytes({0x05, 0x02, 0x00, 0x00, 0x00, 0x04, 1, 2, 3, 4, 0x00, 0x01})),
                     3, 2, 3, entries({2, 2, 2, 1, 2, 3})});
    cases.push_back({"rle8 short runs leave the rest of the row zero",
                     bmpFile(shape(8, 8, 2, 1), palette(8),
                             bytes({0x01, 0x05, 0x01, 0x06, 0x00, 0x00,   // 5, 6, end of line
                                    0x02, 0x07, 0x00, 0x02, 0x03, 0x00,   // 7, 7, three right
                                    0x01, 0x01, 0x00, 0x01})),
                     8, 2, 3,
                     entries({5, 6, zero, zero, zero, zero, zero, zero, 7, 7, zero, zero, zero, 1,
                              zero, zero})});
    cases.push_back({"rle8 rows after the data ends are zero, rows past the image ignored",
                     bmpFile(shape(8, 2, 2, 1), palette(8),
                             bytes({0x02, 0x01, 0x00, 0x02, 0x00, 0x05, 0x02, 0x03, 0x00, 0x00,
                                    0x00, 0x01})),
                     2, 2, 3, entries({1, 1, zero, zero})});
    cases.push_back({"rle8 on a 24-bit image: entries are opaque black",
                     bmpFile(shape(24, 3, 1, 1), "", bytes({0x02, 0x09, 0x00, 0x01})), 3, 1, 3,
                     {0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, "BMP, 24-bit, 8-bit RLE"});
    cases.push_back({"rle8 on a 32-bit image: skipped pixels are transparent",
                     bmpFile(shape(32, 3, 1, 1), "", bytes({0x02, 0x09, 0x00, 0x01})), 3, 1, 4,
                     {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0}});
    cases.push_back({"rle8 index past a 4-bit palette is opaque black",
                     bmpFile(shape(4, 2, 1, 1), palette(16),
                             bytes({0x01, 200, 0x01, 15, 0x00, 0x01})),
                     2, 1, 3, {0, 0, 0, 25, 35, 45}});

    // 4-bit runs.
    cases.push_back({"rle4 runs alternate the two nibbles",
                     bmpFile(shape(4, 5, 1, 2), palette(16), bytes({0x05, 0x12, 0x00, 0x01})), 5,
                     1, 3, entries({1, 2, 1, 2, 1}), -1, "BMP, 4-bit palette, RLE"});
    cases.push_back({"rle4 absolute runs of odd and even length",
                     bmpFile(shape(4, 5, 2, 2), palette(16),
                             bytes({0x00, 0x05, 0x12, 0x34, 0x5F, 0x00, 0x00, 0x00,   // 3 bytes + 1
                                    0x00, 0x04, 0x67, 0x89, 0x00, 0x01})),              // 2 bytes
                     5, 2, 3, entries({1, 2, 3, 4, 5, 6, 7, 8, 9, zero})});
    cases.push_back({"rle4 delta and clipped run",
                     bmpFile(shape(4, 4, 2, 2), palette(16),
                             bytes({0x00, 0x02, 0x02, 0x01, 0x07, 0xAB, 0x00, 0x01})),
                     4, 2, 3, entries({zero, zero, zero, zero, zero, zero, 10, 11})});
    return cases;
}

} // namespace

TEST(BmpLoaderTest, DecodesEveryLayout)
{
    for (const Good& c : goodFiles())
        expectImage(decode(c.file), c, c.name);
}

// Every cut of a file short of the bytes the decoder needs is refused; every longer cut
// gives the same image.
TEST(BmpLoaderTest, TruncatedFilesAreRefusedAtEveryLength)
{
    expectCutsRefused(loader, goodFiles());
}

TEST(BmpLoaderTest, RefusesWhatItCannotDecodeAndSaysWhy)
{
    auto with = [](void (*change)(Header&)) {
        Header h = shape(24, 1, 1);
        change(h);
        return bmpFile(h, "", bytes({1, 2, 3, 0}));
    };
    Header offsetPastEnd = shape(24, 1, 1);
    offsetPastEnd.pixelOffset = 1000;
    Header hugeOffset = shape(24, 1, 1);
    hugeOffset.pixelOffset = 0x80000000LL;
    expectRefused(loader, {
        {"shorter than the two headers", bmpFile(shape(24, 1, 1), "", "").substr(0, 53),
         "BMP: file of 53 bytes is shorter than its 54-byte headers"},
        {"empty file", "", "BMP: file of 0 bytes is shorter than its 54-byte headers"},
        {"signature BA", with([](Header& h) { h.signature = "BA"; }),
         "BMP: signature is not \"BM\""},
        {"V5 information header cut short", with([](Header& h) { h.infoSize = 124; }),
         "BMP: file of 58 bytes is shorter than its 138-byte headers"},
        {"information header of 20 bytes", with([](Header& h) { h.infoSize = 20; }),
         "BMP: information header of 20 bytes is not read"},
        {"two planes", with([](Header& h) { h.planes = 2; }), "BMP: 2 planes (must be 1)"},
        {"15 bits per pixel", with([](Header& h) { h.bits = 15; }),
         "BMP: 15 bits per pixel are not read"},
        {"0 bits per pixel", with([](Header& h) { h.bits = 0; }),
         "BMP: 0 bits per pixel are not read"},
        {"bit fields of 24-bit pixels", with([](Header& h) { h.compression = 3; }),
         "BMP: bit fields of 24-bit pixels are not read"},
        {"embedded JPEG", with([](Header& h) { h.compression = 4; }),
         "BMP: compression 4 (embedded JPEG) is not read"},
        {"embedded PNG", with([](Header& h) { h.compression = 5; }),
         "BMP: compression 5 (embedded PNG) is not read"},
        {"compression 7", with([](Header& h) { h.compression = 7; }),
         "BMP: compression 7 is not read"},
        {"mask that is not a run of bits",
         sizedFile(56, shape(16, 1, 1, 3), {0x7C00, 0x03E0, 0x0015, 0}, "", "", le16(0)),
         "BMP: the blue mask 0x00000015 is not a run of bits within the 16-bit pixel"},
        {"mask outside the pixel",
         sizedFile(56, shape(16, 1, 1, 3), {0x7C00, 0x03E0, 0x001F, 0x10000}, "", "", le16(0)),
         "BMP: the alpha mask 0x00010000 is not a run of bits within the 16-bit pixel"},
        {"overlapping masks",
         sizedFile(56, shape(16, 1, 1, 3), {0x7C00, 0x07E0, 0x001F, 0}, "", "", le16(0)),
         "BMP: the green mask 0x000007e0 overlaps another"},
        {"bit fields after a 40-byte header cut short",
         sizedFile(40, shape(16, 1, 1, 3), {}, le32(0x7C00), "", ""),
         "BMP: file of 58 bytes ends before the bit-field masks"},
        {"compression 3 of the OS/2 2.x header is Huffman coding",
         sizedFile(64, shape(24, 1, 1, 3), {}, "", "", bytes({1, 2, 3, 0})),
         "BMP: compression 3 (OS/2 Huffman) is not read"},
        {"rle8 top-down", bmpFile(shape(8, 4, -2, 1), palette(8), bytes({0x00, 0x01})),
         "BMP: top-down run-length data is not read"},
        {"width 0", bmpFile(shape(24, 0, 3), "", ""), "BMP: image of 0 x 3 has no pixels"},
        {"height 0", bmpFile(shape(24, 3, 0), "", ""), "BMP: image of 3 x 0 has no pixels"},
        {"rle8 width 0", bmpFile(shape(8, 0, 2, 1), "", bytes({0x03, 0x01, 0x00, 0x01})),
         "BMP: image of 0 x 2 has no pixels"},
        {"negative width", with([](Header& h) { h.width = -1; }), "BMP: width -1 is negative"},
        {"most negative height", with([](Header& h) { h.height = INT_MIN; }),
         "BMP: height -2147483648 is out of range"},
        {"pixel data offset past the end", bmpFile(offsetPastEnd, "", bytes({1, 2, 3, 0})),
         "BMP: pixel data offset 1000 is past the end of the file (58 bytes)"},
        {"pixel data offset beyond 2^31", bmpFile(hugeOffset, "", bytes({1, 2, 3, 0})),
         "BMP: pixel data offset 2147483648 is past the end of the file (58 bytes)"},
        {"rgb24 missing the last row's filler byte",
         bmpFile(shape(24, 1, 2), "", bytes({1, 2, 3, 0, 4, 5, 6})),
         "BMP: pixel data ends in row 2 of 2"},
        {"rgba32 one byte short", bmpFile(shape(32, 1, 1), "", bytes({1, 2, 3})),
         "BMP: pixel data ends in row 1 of 1"},
        {"rgba32 top-down rows count in file order",
         bmpFile(shape(32, 1, -3), "", bytes({1, 2, 3, 4, 5, 6, 7, 8})),
         "BMP: pixel data ends in row 3 of 3"},
        {"mono row short of its filler", bmpFile(shape(1, 8, 1), palette(2), bytes({0xFF, 0, 0})),
         "BMP: pixel data ends in row 1 of 1"},
        {"pal4 row short", bmpFile(shape(4, 3, 1), palette(16), bytes({0x12, 0x30})),
         "BMP: pixel data ends in row 1 of 1"},
        {"rle8 without an end of bitmap",
         bmpFile(shape(8, 2, 1, 1), palette(8), bytes({0x02, 0x01, 0x00, 0x00})),
         "BMP: run-length data ends without an end-of-bitmap escape"},
        {"rle8 run missing its index", bmpFile(shape(8, 2, 1, 1), palette(8), bytes({0x02})),
         "BMP: run-length data ends in row 1 of 1"},
        {"rle8 absolute run missing its filler",
         bmpFile(shape(8, 4, 3, 1), palette(8), bytes({0x00, 0x00, 0x00, 0x03, 1, 2, 3})),
         "BMP: run-length data ends in row 2 of 3"},
        {"rle8 delta missing a byte",
         bmpFile(shape(8, 4, 1, 1), palette(8), bytes({0x00, 0x02, 0x01})),
         "BMP: run-length data ends in row 1 of 1"},
        {"rle4 absolute run missing its filler",
         bmpFile(shape(4, 6, 1, 2), palette(16), bytes({0x00, 0x05, 0x12, 0x34, 0x50})),
         "BMP: run-length data ends in row 1 of 1"},
        {"over the pixel limit", bmpFile(shape(8, 70000, 70000, 1), palette(256), ""),
         "BMP: image of 70000 x 70000 exceeds the limit of 2^28 pixels"},
    });
}

// The reason names the limit in force, as a power of two where it is one.
TEST(BmpLoaderTest, ALoweredPixelLimitIsNamedInTheReason)
{
    struct Case {
        long long limit;
        const char* reason;
    };
    const Case cases[] = {
        {1000, "BMP: image of 40 x 30 exceeds the limit of 1000 pixels"},
        {1024, "BMP: image of 40 x 30 exceeds the limit of 2^10 pixels"},
    };
    std::string file = bmpFile(shape(8, 40, 30, 1), palette(256), bytes({0x00, 0x01}));
    for (const Case& c : cases) {
        vitrel::setLimits({c.limit, 0});
        Decoded got = decode(file);
        vitrel::setLimits(vitrel::defaultLimits());
        EXPECT_EQ(got.image, nullptr) << c.limit;
        EXPECT_EQ(got.error, c.reason) << c.limit;
    }
    EXPECT_NE(decode(file).image, nullptr);
}

namespace {

// A plain reading of run-length data, one byte at a time into a cleared row buffer handed
// to putLine: the row is stored at end of line, at a delta that moves on, and at the end of
// the bitmap, and rows never stored are zero.
std::unique_ptr<Texture> referenceRle(const std::string& file)
{
    std::unique_ptr<Data> data(new Data(const_cast<char*>(file.data()),
                                        static_cast<int>(file.size())));
    const unsigned char* h = data->getPtrAt(0);
    int width = h[18] | h[19] << 8;
    int height = static_cast<int>(h[22] | h[23] << 8 | h[24] << 16 |
                                  static_cast<unsigned>(h[25]) << 24);
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    bool fourBit = h[30] == 2;
    unsigned int palette[256];
    for (unsigned int& p : palette)
        p = 0xFF000000u;
    for (int i = 0; i < 16; i++)
        palette[i] = h[56 + 4 * i] | h[55 + 4 * i] << 8 | h[54 + 4 * i] << 16 | 0xFF000000u;
    std::unique_ptr<Texture> image(new Texture(width, height, 3));
    std::memset(image->getData(), 0, static_cast<size_t>(width) * height * 3);
    std::vector<unsigned int> row(static_cast<size_t>(width), 0);
    int r = 0;
    int c = 0;
    auto put = [&](int index) {
        if (c < width)
            row[static_cast<size_t>(c)] = palette[index];
        c++;
    };
    auto store = [&] {
        image->putLine(topDown ? height - 1 - r : r, row.data());
        std::fill(row.begin(), row.end(), 0);
    };
    data->seekAbs(h[10] | h[11] << 8);
    for (;;) {
        int n = data->getByte();
        if (n < 0)
            return nullptr;
        int b = data->getByte();
        if (b < 0)
            return nullptr;
        if (n > 0) {
            for (int i = 0; i < n; i++)
                put(fourBit ? (i % 2 ? b & 15 : b >> 4) : b);
        } else if (b == 0) {
            store();
            r++;
            c = 0;
        } else if (b == 1) {
            store();
            return image;
        } else if (b == 2) {
            int dx = data->getByte();
            int dy = data->getByte();
            if (dx < 0 || dy < 0)
                return nullptr;
            if (dy > 0) {
                store();
                r += dy;
            }
            c += dx;
        } else {
            int stored = fourBit ? (b + 1) / 2 : b;
            for (int i = 0; i < stored; i++) {
                int v = data->getByte();
                if (v < 0)
                    return nullptr;
                if (fourBit) {
                    put(v >> 4);
                    if (2 * i + 1 < b)
                        put(v & 15);
                } else {
                    put(v);
                }
            }
            if (stored % 2 && data->getByte() < 0)
                return nullptr;
        }
    }
}

} // namespace

TEST(BmpLoaderTest, RunLengthDecodingMatchesAPlainReading)
{
    std::mt19937 random(7);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 600; trial++) {
        bool fourBit = below(2) != 0;
        int width = 1 + below(24);
        int height = 1 + below(6);
        Header h = shape(fourBit ? 4 : 8, width, height, fourBit ? 2 : 1);
        std::string data;
        for (int escapes = below(40); escapes > 0; escapes--) {
            int kind = below(10);
            if (kind < 5) {  // encoded run, mostly short
                data += bytes({below(3) ? 1 + below(4) : 1 + below(255),
                               fourBit ? below(256) : below(16)});
            } else if (kind < 7) {  // absolute run
                int count = 3 + (below(3) ? below(6) : below(253));
                int stored = fourBit ? (count + 1) / 2 : count;
                data += bytes({0, count});
                for (int i = 0; i < stored + stored % 2; i++)
                    data += static_cast<char>(fourBit ? below(256) : below(16));
            } else if (kind < 9) {
                data += bytes({0, 0});
            } else {
                data += bytes({0, 2, below(8), below(3)});
            }
        }
        data += bytes({0, 1});
        if (below(5) == 0)
            data.resize(static_cast<size_t>(below(static_cast<int>(data.size()))));
        std::string file = bmpFile(h, palette(16), data);
        std::string where = "trial " + std::to_string(trial);
        std::unique_ptr<Texture> expected = referenceRle(file);
        expectSameResult(decode(file), expected.get(), where);
    }
}

TEST(BmpLoaderTest, ReadsFilesWrittenByImageMagick)
{
    // The pictures as rows of bytes, bottom row first.
    expectFixtures(loader,
                   {{"bmp/mono1.bmp", "bmp/mono1.bmp.rgb", 3},
                    {"bmp/pal4.bmp", "bmp/pal4.bmp.rgb", 3},
                    {"bmp/pal8.bmp", "bmp/pal8.bmp.rgb", 3},
                    {"bmp/pal8-rle.bmp", "bmp/pal8-rle.bmp.rgb", 3},
                    {"bmp/rgb24.bmp", "bmp/rgb24.bmp.rgb", 3},
                    {"bmp/rgba32.bmp", "bmp/rgba32.bmp.rgba", 4}},
                   7, 5);
}

// The headers and bit fields that today's writers use, on one 5 x 3 picture of full and
// empty channels (so that every widening is exact) with some transparent pixels.
TEST(BmpLoaderTest, ReadsTheHeadersAndBitFieldsOfTodaysWriters)
{
    expectFixtures(loader,
                   {{"bmp/v5-rgba32.bmp", "bmp/picture-5x3.rgba", 4},     // masks in the header
                    {"bmp/v5-rgb24.bmp", "bmp/picture-5x3.rgb", 3},
                    {"bmp/v5-rgb565.bmp", "bmp/picture-5x3.rgb", 3},
                    {"bmp/v5-rgb555.bmp", "bmp/picture-5x3.rgb", 3},
                    {"bmp/v5-argb4444.bmp", "bmp/picture-5x3.rgba", 4},
                    {"bmp/v5-argb1555.bmp", "bmp/picture-5x3.rgba", 4},
                    {"bmp/v5-pal4.bmp", "bmp/picture-5x3.rgb", 3},        // palette after 124 bytes
                    {"bmp/os2-core-pal4.bmp", "bmp/picture-5x3.rgb", 3},  // 3-byte entries
                    {"bmp/pil-rgba32.bmp", "bmp/picture-5x3.rgba", 4}},
                   5, 3);
    Decoded v5 = decode(dataFile("bmp/v5-argb1555.bmp"));
    ASSERT_NE(v5.image, nullptr);
    EXPECT_EQ(v5.image->getDescription(), "BMP, 16-bit, bit fields, V5 header, sRGB");
    Decoded core = decode(dataFile("bmp/os2-core-pal4.bmp"));
    ASSERT_NE(core.image, nullptr);
    EXPECT_EQ(core.image->getDescription(), "BMP, 4-bit palette, OS/2 1.x header");
}

// The lookup's decode, which converts uncompressed 24-bit rows where they lie in the file's
// block (compacting padded rows), gives what the copying decode gives on every layout,
// fixture and cut, and on pixel offsets that point into the headers or near the end.
TEST(BmpLoaderTest, ConsumingDecodeAgreesWithCopyingDecodeAtEveryLength)
{
    std::vector<std::string> files;
    for (const Good& c : goodFiles())
        files.push_back(c.file);
    for (const char* name : {"bmp/rgb24.bmp", "bmp/rgba32.bmp", "bmp/pal8.bmp"})
        files.push_back(dataFile(name));
    const std::string padded = dataFile("bmp/rgb24.bmp");  // 7 pixels: 21 bytes in 24
    ASSERT_FALSE(padded.empty());
    for (int offset : {0, 2, 53, 55, 60}) {
        std::string moved = padded;
        moved.replace(10, 4, le32(offset));
        files.push_back(moved);
    }
    std::string topDown = padded;
    topDown.replace(22, 4, le32(-5));
    files.push_back(topDown);
    expectConsumingAgrees(loader, files);
}
