#include "texture/decoders/TgaLoader.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include "support/DecoderCases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

using vitrel::Data;
using vitrel::Texture;
using vitrel::TgaLoader;
using namespace vitrel::test;

namespace {

// The fields of an 18-byte file header.
struct Header {
    int imageType = 2;
    int depth = 24;
    int width = 1;
    int height = 1;
    int descriptor = 0;
    int idLength = 0;
    int mapLength = 0;
    int mapEntrySize = 0;
    int mapFirst = 0;
    int mapType = 0;
};

std::string header(const Header& h)
{
    return bytes({h.idLength, h.mapType, h.imageType}) + le16(h.mapFirst) + le16(h.mapLength) +
           bytes({h.mapEntrySize}) + le16(0) + le16(0) + le16(h.width) + le16(h.height) +
           bytes({h.depth, h.descriptor});
}

TgaLoader loader;

Decoded decode(const std::string& file)
{
    return decodeWith(loader, file);
}

Header rgb24(int width, int height, int descriptor = 0)
{
    Header h;
    h.width = width;
    h.height = height;
    h.descriptor = descriptor;
    return h;
}

Header typed(int imageType, int depth, int width, int height)
{
    Header h;
    h.imageType = imageType;
    h.depth = depth;
    h.width = width;
    h.height = height;
    return h;
}

Header mapped(int imageType, int entrySize, int entries, int width, int height)
{
    Header h = typed(imageType, 8, width, height);
    h.mapType = 1;
    h.mapLength = entries;
    h.mapEntrySize = entrySize;
    return h;
}

// Two rows of two blue-green-red pixels, the bottom row first.
const std::string twoRows = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// 16-bit values: white, bit 15 alone, red, green, blue, and 16 in every channel.
const std::string sixteenBit =
    le16(0x7FFF) + le16(0x8000) + le16(0x7C00) + le16(0x03E0) + le16(0x001F) + le16(0x4210);
const std::vector<int> sixteenBitPixels = {255, 255, 255, 0, 0, 0,     255, 0, 0,
                                           0, 255, 0,     0, 0, 255, 132, 132, 132};

std::vector<Good> goodFiles()
{
    std::vector<Good> cases;
    cases.push_back({"rgb24 bottom-left origin", header(rgb24(2, 2)) + twoRows, 2, 2, 3,
                     {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}, -1, "TGA, 24-bit"});
    cases.push_back({"rgb24 top-left origin", header(rgb24(2, 2, 0x20)) + twoRows, 2, 2, 3,
                     {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}});
    // Right-to-left rows store their rightmost pixel first.
    cases.push_back({"rgb24 bottom-right origin", header(rgb24(2, 2, 0x10)) + twoRows, 2, 2, 3,
                     {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}, -1, "TGA, 24-bit, right to left"});
    cases.push_back({"rgb24 top-right origin", header(rgb24(2, 2, 0x30)) + twoRows, 2, 2, 3,
                     {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}});
    {
        Header h = typed(2, 32, 3, 1);
        h.descriptor = 0x18;
        cases.push_back({"rgba32 bottom-right origin",
                         header(h) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 3, 1, 4,
                         {11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}});
        h = typed(10, 24, 3, 2);
        h.descriptor = 0x30;
        // A run of two pixels, then a raw packet of four across the row's end.
        cases.push_back({"rle top-right origin, packets across rows",
                         header(h) + bytes({0x81, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                            13, 14, 15}),
                         3, 2, 3, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 3, 2, 1}});
    }
    {
        Header h = mapped(9, 24, 2, 3, 1);
        h.descriptor = 0x10;
        cases.push_back({"colour-mapped rle bottom-right origin",
                         header(h) + bytes({1, 2, 3, 4, 5, 6}) + bytes({0x80, 0, 0x01, 1, 1}), 3,
                         1, 3, {6, 5, 4, 6, 5, 4, 3, 2, 1}});
    }
    cases.push_back({"odd width", header(rgb24(3, 1)) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), 3,
                     1, 3, {3, 2, 1, 6, 5, 4, 9, 8, 7}});
    {
        Header h = typed(2, 32, 2, 1);
        h.descriptor = 8;
        cases.push_back({"rgba32 keeps alpha", header(h) + bytes({1, 2, 3, 4, 5, 6, 7, 0}), 2,
                         1, 4, {3, 2, 1, 4, 7, 6, 5, 0}, -1, "TGA, 32-bit"});
    }
    cases.push_back({"rgb16 widens five bits to eight", header(typed(2, 16, 6, 1)) + sixteenBit,
                     6, 1, 3, sixteenBitPixels, -1, "TGA, 16-bit"});
    cases.push_back({"rgb15 reads like rgb16", header(typed(2, 15, 6, 1)) + sixteenBit, 6, 1,
                     3, sixteenBitPixels});
    cases.push_back({"grey8 gives equal channels", header(typed(3, 8, 3, 1)) + bytes({0, 128, 255}),
                     3, 1, 3, {0, 0, 0, 128, 128, 128, 255, 255, 255}, -1, "TGA, 8-bit grey"});
    // As image libraries write grey and alpha: the low byte grey, the high byte alpha.
    cases.push_back({"grey16 is grey and alpha",
                     header(typed(3, 16, 3, 1)) + bytes({10, 255, 200, 0, 0, 128}), 3, 1, 4,
                     {10, 10, 10, 255, 200, 200, 200, 0, 0, 0, 0, 128}, -1,
                     "TGA, 16-bit grey and alpha"});
    cases.push_back({"grey15 reads as five-bit colour",
                     header(typed(3, 15, 1, 1)) + le16(0x7C00), 1, 1, 3, {255, 0, 0}});
    cases.push_back({"8-bit true-colour without a map is grey",
                     header(typed(2, 8, 1, 1)) + bytes({77}), 1, 1, 3, {77, 77, 77}});
    {
        Header h = mapped(3, 24, 2, 2, 1);
        cases.push_back({"grey8 skips a colour map and stays grey",
                         header(h) + bytes({9, 9, 9, 9, 9, 9}) + bytes({7, 200}), 2, 1, 3,
                         {7, 7, 7, 200, 200, 200}});
    }
    {
        Header h = rgb24(1, 1);
        h.mapType = 1;
        h.mapLength = 2;
        h.mapEntrySize = 16;
        cases.push_back({"true-colour skips a colour map",
                         header(h) + le16(0x7FFF) + le16(0x7FFF) + bytes({1, 2, 3}), 1, 1, 3,
                         {3, 2, 1}});
        // Maps of entry sizes the decoder does not read are skipped whole as well:
        // (size + 7) / 8 bytes an entry.
        h.mapEntrySize = 8;
        cases.push_back({"true-colour skips a colour map of 8-bit entries",
                         header(h) + bytes({9, 9}) + bytes({1, 2, 3}), 1, 1, 3, {3, 2, 1}});
        h.mapEntrySize = 12;
        cases.push_back({"true-colour skips a colour map of 12-bit entries",
                         header(h) + bytes({9, 9, 9, 9}) + bytes({1, 2, 3}), 1, 1, 3, {3, 2, 1}});
        Header grey = typed(3, 8, 2, 1);
        grey.mapType = 1;
        grey.mapLength = 3;
        grey.mapEntrySize = 8;
        cases.push_back({"grey8 skips a colour map of 8-bit entries",
                         header(grey) + bytes({9, 9, 9}) + bytes({7, 200}), 2, 1, 3,
                         {7, 7, 7, 200, 200, 200}});
    }
    {
        Header h = rgb24(1, 1);
        h.idLength = 3;
        cases.push_back({"image ID is skipped", header(h) + "abc" + bytes({1, 2, 3}), 1, 1, 3,
                         {3, 2, 1}});
    }
    // Index 3 is past the map's three entries.
    cases.push_back({"colour map of 24-bit entries",
                     header(mapped(1, 24, 3, 4, 1)) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}) +
                         bytes({2, 0, 1, 3}),
                     4, 1, 3, {9, 8, 7, 3, 2, 1, 6, 5, 4, 0, 0, 0}, -1, "TGA, 8-bit colour map"});
    {
        // The map holds entries 5 to 7: index i selects stored entry i - 5, and the indices
        // below and above them are opaque black.
        Header h = mapped(1, 32, 3, 5, 1);
        h.mapFirst = 5;
        cases.push_back({"colour map starting at entry 5",
                         header(h) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) +
                             bytes({5, 7, 6, 4, 8}),
                         5, 1, 4, {3, 2, 1, 4, 11, 10, 9, 12, 7, 6, 5, 8, 0, 0, 0, 255,
                                   0, 0, 0, 255}});
        h.mapFirst = 254;
        cases.push_back({"colour map starting at entry 254 keeps the entries 8 bits reach",
                         header(h) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) +
                             bytes({254, 255, 0, 0, 0}),
                         5, 1, 4, {3, 2, 1, 4, 7, 6, 5, 8, 0, 0, 0, 255, 0, 0, 0, 255,
                                   0, 0, 0, 255}});
    }
    {
        // 16-bit indices into a map of 300 entries from entry 2: 2 and 301 are its ends,
        // 1 and 302 lie outside.
        std::string map;
        for (int i = 0; i < 300; i++)
            map += bytes({i & 0xFF, i >> 8, 7});
        Header h = mapped(1, 24, 300, 4, 1);
        h.depth = 16;
        h.mapFirst = 2;
        cases.push_back({"16-bit indices address a map of 300 entries",
                         header(h) + map + le16(2) + le16(301) + le16(1) + le16(302), 4, 1, 3,
                         {7, 0, 0, 7, 1, 43, 0, 0, 0, 0, 0, 0}, -1, "TGA, 16-bit colour map"});
        Header full = mapped(9, 16, 65535, 3, 1);
        full.depth = 16;
        full.mapFirst = 1;
        std::string fullMap(65535 * 2, '\0');
        fullMap[65534 * 2] = static_cast<char>(0x1F);  // the last entry, index 65535: blue
        cases.push_back({"16-bit indices reach entry 65535, run-length encoded",
                         header(full) + fullMap + bytes({0x81}) + le16(65535) + bytes({0x00}) +
                             le16(0),
                         3, 1, 3, {0, 0, 255, 0, 0, 255, 0, 0, 0}, -1,
                         "TGA, 16-bit colour map, RLE"});
        Header alpha = mapped(1, 32, 1, 2, 1);
        alpha.depth = 16;
        cases.push_back({"16-bit indices into 32-bit entries give alpha",
                         header(alpha) + bytes({1, 2, 3, 4}) + le16(0) + le16(1), 2, 1, 4,
                         {3, 2, 1, 4, 0, 0, 0, 255}});
    }
    cases.push_back({"colour map of 32-bit entries gives alpha",
                     header(mapped(1, 32, 2, 3, 1)) + bytes({1, 2, 3, 4, 5, 6, 7, 8}) +
                         bytes({1, 0, 2}),
                     3, 1, 4, {7, 6, 5, 8, 3, 2, 1, 4, 0, 0, 0, 255}});
    cases.push_back({"colour map of 16-bit entries",
                     header(mapped(1, 16, 2, 2, 1)) + le16(0x7C00) + le16(0x001F) +
                         bytes({1, 0}),
                     2, 1, 3, {0, 0, 255, 255, 0, 0}});
    cases.push_back({"colour map of 15-bit entries",
                     header(mapped(1, 15, 1, 1, 1)) + le16(0x03E0) + bytes({0}), 1, 1, 3,
                     {0, 255, 0}});
    {
        std::string map;
        for (int i = 0; i < 300; i++)
            map += bytes({i & 0xFF, i >> 8, 7});
        cases.push_back({"colour map of 300 entries keeps 256",
                         header(mapped(1, 24, 300, 2, 1)) + map + bytes({255, 0}), 2, 1, 3,
                         {7, 0, 255, 7, 0, 0}});
    }
    cases.push_back({"colour-mapped type with 24-bit pixels",
                     header([] { Header h = mapped(1, 24, 1, 1, 1); h.depth = 24; return h; }()) +
                         bytes({9, 9, 9}) + bytes({1, 2, 3}),
                     1, 1, 3, {3, 2, 1}});

    // A file without a colour map (map type 0) whose map fields hold stray values, as some
    // writers leave them: nothing is skipped and the entry size changes nothing.
    {
        Header h = rgb24(2, 1);
        h.depth = 32;
        h.mapLength = 16;
        h.mapEntrySize = 17;
        cases.push_back({"no map: a stray map length skips nothing",
                         header(h) + bytes({1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, 4,
                         {3, 2, 1, 4, 7, 6, 5, 8}});
        Header grey = typed(11, 8, 2, 1);
        grey.mapEntrySize = 32;
        cases.push_back({"no map: a stray entry size gives grey no alpha",
                         header(grey) + bytes({0x01, 9, 200}), 2, 1, 3, {9, 9, 9, 200, 200, 200}});
        Header eight = typed(10, 8, 2, 1);
        eight.mapEntrySize = 24;
        cases.push_back({"no map: 8-bit true colour stays grey whatever the entry size",
                         header(eight) + bytes({0x81, 77}), 2, 1, 3, {77, 77, 77, 77, 77, 77}});
    }

    // Run-length data.
    std::string crossing = bytes({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    cases.push_back({"rle24 packets run across rows", header(typed(10, 24, 3, 2)) + crossing, 3,
                     2, 3, {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}});
    {
        Header h = typed(10, 24, 3, 2);
        h.descriptor = 0x20;
        cases.push_back({"rle24 top-left origin", header(h) + crossing, 3, 2, 3,
                         {3, 2, 1, 6, 5, 4, 9, 8, 7, 3, 2, 1, 3, 2, 1, 3, 2, 1}});
    }
    {
        std::vector<int> pixels;
        for (int i = 0; i < 128; i++)
            pixels.insert(pixels.end(), {42, 42, 42});
        pixels.insert(pixels.end(), {7, 7, 7});
        cases.push_back({"rle8 header 0xFF repeats 128 times, 0x00 is one raw pixel",
                         header(typed(11, 8, 129, 1)) + bytes({0xFF, 42, 0x00, 7}), 129, 1, 3,
                         pixels});
    }
    cases.push_back({"rle run past the last row is ignored",
                     header(typed(10, 24, 2, 1)) + bytes({0x84, 1, 2, 3}) + "rest", 2, 1, 3,
                     {3, 2, 1, 3, 2, 1}, 22});
    cases.push_back({"rle raw packet may end after the last pixel needed",
                     header(typed(10, 24, 2, 1)) + bytes({0x03, 1, 2, 3, 4, 5, 6}), 2, 1, 3,
                     {3, 2, 1, 6, 5, 4}});
    cases.push_back({"rle32",
                     header(typed(10, 32, 3, 1)) + bytes({0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}),
                     3, 1, 4, {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}});
    cases.push_back({"rle16", header(typed(10, 16, 3, 1)) + bytes({0x81}) + le16(0x001F) +
                                  bytes({0x00}) + le16(0x03E0),
                     3, 1, 3, {0, 0, 255, 0, 0, 255, 0, 255, 0}});
    cases.push_back({"rle8 colour-mapped",
                     header(mapped(9, 24, 2, 3, 1)) + bytes({1, 2, 3, 4, 5, 6}) +
                         bytes({0x81, 1, 0x00, 0}),
                     3, 1, 3, {6, 5, 4, 6, 5, 4, 3, 2, 1}, -1, "TGA, 8-bit colour map, RLE"});
    cases.push_back({"rle16 grey and alpha",
                     header(typed(11, 16, 3, 1)) + bytes({0x81, 9, 99, 0x00, 200, 0}), 3, 1, 4,
                     {9, 9, 9, 99, 9, 9, 9, 99, 200, 200, 200, 0}, -1,
                     "TGA, 16-bit grey and alpha, RLE"});
    {
        std::string file = header(typed(11, 8, 5, 3));
        file += bytes({0x8B, 1});  // a run of 12 pixels fills two rows and two pixels
        file += bytes({0x02, 2, 3, 4});
        std::vector<int> pixels;
        for (int i = 0; i < 12; i++)
            pixels.insert(pixels.end(), {1, 1, 1});
        for (int v : {2, 3, 4})
            pixels.insert(pixels.end(), {v, v, v});
        cases.push_back({"rle8 grey run over several rows", file, 5, 3, 3, pixels});
    }
    return cases;
}

} // namespace

TEST(TgaLoaderTest, DecodesEveryLayout)
{
    for (const Good& c : goodFiles())
        expectImage(decode(c.file), c, c.name);
}

// Every cut of a file short of the bytes the decoder needs is refused; every longer cut
// gives the same image.
TEST(TgaLoaderTest, TruncatedFilesAreRefusedAtEveryLength)
{
    expectCutsRefused(loader, goodFiles());
}

TEST(TgaLoaderTest, RefusesWhatItCannotDecodeAndSaysWhy)
{
    Header overMap = mapped(1, 24, 4, 1, 1);
    Header overTrueMap = rgb24(1, 1);
    overTrueMap.mapType = 1;
    overTrueMap.mapLength = 10;
    overTrueMap.mapEntrySize = 32;
    Header overByteMap = rgb24(1, 1);
    overByteMap.mapType = 1;
    overByteMap.mapLength = 30;
    overByteMap.mapEntrySize = 8;
    Header tall = rgb24(1, 64);
    std::string noData = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    // Refused headers leave the cursor at 0; data that runs out leaves it at the end.
    expectRefused(loader, {
        {"empty file", "", "TGA: file of 0 bytes is shorter than its 18-byte header", 0},
        {"header one byte short", header(rgb24(1, 1)).substr(0, 17),
         "TGA: file of 17 bytes is shorter than its 18-byte header", 0},
        {"image type 0", header(typed(0, 24, 1, 1)) + noData,
         "TGA: image type 0 (no image data) is not read", 0},
        {"image type 4", header(typed(4, 24, 1, 1)) + noData, "TGA: image type 4 is not read", 0},
        {"image type 32", header(typed(32, 24, 1, 1)) + noData,
         "TGA: image type 32 is not read", 0},
        {"pixel depth 12", header(typed(2, 12, 1, 1)) + noData,
         "TGA: pixel depth of 12 bits is not read", 0},
        {"pixel depth 0", header(typed(2, 0, 1, 1)) + noData,
         "TGA: pixel depth of 0 bits is not read", 0},
        {"colour map of 8-bit entries", header(mapped(1, 8, 2, 2, 1)) + bytes({5, 6, 0, 1}),
         "TGA: colour-map entries of 8 bits are not read", 0},
        {"colour map of 12-bit entries, run-length encoded",
         header(mapped(9, 12, 1, 1, 1)) + bytes({5, 6, 0x80, 0}),
         "TGA: colour-map entries of 12 bits are not read", 0},
        {"colour-mapped without entries", header(mapped(1, 0, 0, 1, 1)) + bytes({0}),
         "TGA: colour-mapped image without colour-map entries", 0},
        {"colour map past the end", header(overMap) + bytes({1, 2, 3, 4, 5, 6}),
         "TGA: colour map of 4 entries runs past the end of the file", 0},
        {"skipped colour map past the end", header(overTrueMap) + noData,
         "TGA: colour map of 10 entries runs past the end of the file", 0},
        {"skipped map of 8-bit entries past the end", header(overByteMap) + noData,
         "TGA: colour map of 30 entries runs past the end of the file", 0},
        {"one byte short of the last pixel", header(rgb24(2, 1)) + bytes({1, 2, 3, 4, 5}),
         "TGA: pixel data ends in row 1 of 1", 23},
        {"rows of a tall image", header(tall) + std::string(16 * 3 + 2, 'x'),
         "TGA: pixel data ends in row 17 of 64", 68},
        {"run packet with an incomplete pixel", header(typed(10, 24, 2, 1)) + bytes({0x81, 1, 2}),
         "TGA: pixel data ends in row 1 of 1", 21},
        {"raw packet short of the row", header(typed(10, 24, 2, 1)) + bytes({0x01, 1, 2, 3}),
         "TGA: pixel data ends in row 1 of 1", 22},
        {"rle data ends between packets", header(typed(10, 24, 2, 2)) + bytes({0x81, 1, 2, 3}),
         "TGA: pixel data ends in row 2 of 2", 22},
    });
}

TEST(TgaLoaderTest, RefusesPicturesOfMoreThan2To28Pixels)
{
    // 65535 x 4097 pixels, just over the limit, as grey runs that would fill them all.
    const int width = 65535;
    const int height = 4097;
    long long pixels = static_cast<long long>(width) * height;
    std::string file = header(typed(11, 8, width, height));
    for (long long done = 0; done < pixels; done += 128)
        file += bytes({0xFF, 0});
    EXPECT_GT(pixels, 1LL << 28);
    Decoded got = decode(file);
    EXPECT_EQ(got.image, nullptr);
    EXPECT_EQ(got.error, "TGA: image of 65535 x 4097 exceeds the limit of 2^28 pixels");
}

TEST(TgaLoaderTest, ZeroSizedImagesAreRefused)
{
    expectRefused(loader, {
        {"width 0", header(rgb24(0, 4)) + "unread", "TGA: image of 0 x 4 has no pixels", 0},
        {"height 0", header(rgb24(4, 0)) + "unread", "TGA: image of 4 x 0 has no pixels", 0},
        {"rle width 0", header(typed(10, 24, 0, 3)) + "unread",
         "TGA: image of 0 x 3 has no pixels", 0},
    });
}

namespace {

// A plain reading of run-length data, one byte at a time into a cleared row buffer handed
// to putLine, to hold the decoder's bulk conversion to.
std::unique_ptr<Texture> referenceRle(const std::string& file)
{
    std::unique_ptr<Data> data(new Data(const_cast<char*>(file.data()),
                                        static_cast<int>(file.size())));
    const unsigned char* h = data->getPtrAt(0);
    int width = h[12] | h[13] << 8;
    int height = h[14] | h[15] << 8;
    int depth = h[16];
    bool topLeft = (h[17] & 0x20) != 0;
    int bytesPerPixel = depth == 16 ? 2 : depth / 8;
    std::unique_ptr<Texture> image(new Texture(width, height, depth == 32 ? 4 : 3));
    data->seekAbs(18);
    std::vector<unsigned int> row(static_cast<size_t>(width), 0);
    int k = 0;
    int column = 0;
    auto readPixel = [&](unsigned int& pixel) {
        int b[4] = {0, 0, 0, 255};
        for (int i = 0; i < bytesPerPixel; i++) {
            b[i] = data->getByte();
            if (b[i] < 0)
                return false;
        }
        if (bytesPerPixel == 1) {
            pixel = b[0] * 0x01010101u;
        } else if (bytesPerPixel == 2) {
            unsigned v = b[0] | b[1] << 8;
            unsigned r = v >> 10 & 31, g = v >> 5 & 31, bl = v & 31;
            pixel = (r << 3 | r >> 2) | (g << 3 | g >> 2) << 8 | (bl << 3 | bl >> 2) << 16 |
                    255u << 24;
        } else {
            pixel = b[2] | b[1] << 8 | b[0] << 16 | static_cast<unsigned>(b[3]) << 24;
        }
        return true;
    };
    while (k < height) {
        int packet = data->getByte();
        if (packet < 0)
            return nullptr;
        int count = (packet & 0x7F) + 1;
        unsigned int pixel = 0;
        if ((packet & 0x80) && !readPixel(pixel))
            return nullptr;
        for (int i = 0; i < count && k < height; i++) {
            if (!(packet & 0x80) && !readPixel(pixel))
                return nullptr;
            row[static_cast<size_t>(column)] = pixel;
            if (++column == width) {
                image->putLine(topLeft ? height - 1 - k : k, row.data());
                std::fill(row.begin(), row.end(), 0);
                column = 0;
                k++;
            }
        }
    }
    return image;
}

} // namespace

TEST(TgaLoaderTest, RunLengthDecodingMatchesAPlainReading)
{
    std::mt19937 random(2024);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 400; trial++) {
        int depth = std::vector<int>{8, 16, 24, 32}[static_cast<size_t>(below(4))];
        Header h = typed(depth == 8 ? 11 : 10, depth, 1 + below(40), 1 + below(6));
        h.descriptor = below(2) ? 0x20 : 0;
        std::string file = header(h);
        int bytesPerPixel = depth == 16 ? 2 : depth / 8;
        long long pixels = static_cast<long long>(h.width) * h.height;
        // Mostly short packets, some long; the stream may stop short or run on.
        for (long long written = 0; written < pixels + below(3) * 5;) {
            int count = below(4) ? 1 + below(4) : 1 + below(128);
            bool run = below(2) != 0;
            file += static_cast<char>((run ? 0x80 : 0) | (count - 1));
            for (int i = 0; i < (run ? 1 : count) * bytesPerPixel; i++)
                file += static_cast<char>(below(256));
            written += count;
        }
        if (below(4) == 0)
            file.resize(18 + static_cast<size_t>(below(static_cast<int>(file.size()) - 17)));
        std::string where = "trial " + std::to_string(trial);
        std::unique_ptr<Texture> expected = referenceRle(file);
        expectSameResult(decode(file), expected.get(), where);
    }
}

TEST(TgaLoaderTest, ReadsFilesWrittenByImageMagick)
{
    // The pictures as rows of bytes, bottom row first.
    expectFixtures(loader,
                   {{"tga/rgb24.tga", "tga/rgb24.tga.rgb", 3},
                    {"tga/rgb24-rle.tga", "tga/rgb24-rle.tga.rgb", 3},
                    {"tga/rgb24-topleft.tga", "tga/rgb24-topleft.tga.rgb", 3},
                    {"tga/rgb24-topleft-rle.tga", "tga/rgb24-topleft-rle.tga.rgb", 3},
                    {"tga/rgba32.tga", "tga/rgba32.tga.rgba", 4},
                    {"tga/rgba32-rle.tga", "tga/rgba32-rle.tga.rgba", 4},
                    {"tga/mapped8.tga", "tga/mapped8.tga.rgb", 3},
                    {"tga/mapped8-rle.tga", "tga/mapped8-rle.tga.rgb", 3},
                    {"tga/grey8.tga", "tga/grey8.tga.rgb", 3},
                    {"tga/grey8-rle.tga", "tga/grey8-rle.tga.rgb", 3}},
                   7, 5);
}

// The header writers store: each depth's image type and descriptor, the sides in 16 bits,
// no image ID and no colour map; the decoder reads such a file back.
TEST(TgaLoaderTest, WrittenHeadersAreTheUncompressedLayouts)
{
    struct Case {
        int depth;
        int imageType;
        int descriptor;
        std::string pixel;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {8, 3, 0, bytes({77}), {77, 77, 77}},
        {16, 2, 0, le16(0x7C00), {255, 0, 0}},
        {24, 2, 0, bytes({1, 2, 3}), {3, 2, 1}},
        {32, 2, 8, bytes({1, 2, 3, 4}), {3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        std::string where = std::to_string(c.depth) + "-bit";
        unsigned char written[vitrel::tgaHeaderSize];
        vitrel::fillTgaHeader(written, 258, 1, c.depth);
        Header h = typed(c.imageType, c.depth, 258, 1);
        h.descriptor = c.descriptor;
        std::string file(reinterpret_cast<const char*>(written), sizeof written);
        EXPECT_EQ(file, header(h)) << where;

        vitrel::fillTgaHeader(written, 1, 1, c.depth);
        file.assign(reinterpret_cast<const char*>(written), sizeof written);
        Decoded got = decode(file + c.pixel);
        ASSERT_NE(got.image, nullptr) << where;
        EXPECT_EQ(pixelsOf(*got.image), c.expected) << where;
    }
}

// The lookup's decode, which converts uncompressed true-colour pixels where they lie in the
// file's block, gives what the copying decode gives on every layout, fixture and cut.
TEST(TgaLoaderTest, ConsumingDecodeAgreesWithCopyingDecodeAtEveryLength)
{
    std::vector<std::string> files;
    for (const Good& c : goodFiles())
        files.push_back(c.file);
    for (const char* name : {"tga/rgb24.tga", "tga/rgb24-topleft.tga", "tga/rgba32.tga",
                             "tga/rgb24-rle.tga", "tga/mapped8.tga"})
        files.push_back(dataFile(name));
    expectConsumingAgrees(loader, files);
}
