#include "texture/decoders/BlockDecoder.h"
#include "texture/Texture.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using vitrel::BlockFormat;
using vitrel::blockBytes;
using vitrel::decodeBlocks;

namespace {

using Bytes = std::vector<unsigned char>;
using Texel = std::array<int, 4>;

// A block built bit by bit, least significant bit of byte 0 first.
struct BlockBits {
    Bytes bytes;
    explicit BlockBits(size_t size) : bytes(size, 0) {}

    // Stores the count low bits of value from bit position on, low bit first.
    BlockBits& put(int position, unsigned value, int count)
    {
        for (int i = 0; i < count; i++) {
            int bit = position + i;
            if (value >> i & 1)
                bytes[bit / 8] = static_cast<unsigned char>(bytes[bit / 8] | 1 << (bit % 8));
        }
        return *this;
    }
};

// Decodes one block into its 16 texels.
std::vector<Texel> decodeOne(BlockFormat format, const Bytes& block)
{
    Bytes rgba(64, 0xEE);
    EXPECT_TRUE(decodeBlocks(format, block.data(), block.size(), 4, 4, rgba.data()))
        << vitrel::lastError();
    std::vector<Texel> texels(16);
    for (int i = 0; i < 16; i++)
        texels[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
    return texels;
}

// An expected texel of a block.
struct Expected {
    int texel;
    Texel value;
};

// One hand-built block and texels it must decode to, worked out from the format's definition.
struct BlockCase {
    const char* name;
    BlockFormat format;
    Bytes block;
    std::vector<Expected> expected;
};

void expectTexels(const BlockCase& c)
{
    SCOPED_TRACE(c.name);
    std::vector<Texel> texels = decodeOne(c.format, c.block);
    for (const Expected& e : c.expected) {
        EXPECT_EQ(texels[e.texel], e.value) << "texel " << e.texel;
    }
}

// Eight codes 0..7 in texels 0..7 and again in 8..15, as the 48 index bits of a BC4 block.
const unsigned char eightCodes[6] = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};

// A BC4 block of two endpoint bytes with texel i holding code i % 8.
Bytes channelBlock(int e0, int e1)
{
    Bytes block(8);
    block[0] = static_cast<unsigned char>(e0);
    block[1] = static_cast<unsigned char>(e1);
    std::memcpy(&block[2], eightCodes, 6);
    return block;
}

// A BC1 colour block with texel i holding code i % 4.
Bytes colourBlock(unsigned c0, unsigned c1)
{
    return {static_cast<unsigned char>(c0), static_cast<unsigned char>(c0 >> 8),
            static_cast<unsigned char>(c1), static_cast<unsigned char>(c1 >> 8),
            0xE4, 0xE4, 0xE4, 0xE4};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The eight values of a channel block from 255 down to 0 (and the same from 127 to -127
// signed): 255, 0, then k/7 of the way: 6 * 255 / 7 = 218.57 and so on, rounded.
const int sixFromTop[8] = {255, 0, 219, 182, 146, 109, 73, 36};
// The four-value mode from 0 up to 255, then 0 and 255 themselves.
const int fourFromBottom[8] = {0, 255, 51, 102, 153, 204, 0, 255};

std::vector<Expected> greyCodes(const int (&values)[8])
{
    std::vector<Expected> expected;
    for (int i = 0; i < 16; i++)
        expected.push_back({i, {values[i % 8], values[i % 8], values[i % 8], 255}});
    return expected;
}

} // namespace

TEST(BlockDecoderTest, BlockSizes)
{
    EXPECT_EQ(blockBytes(BlockFormat::bc1), 8);
    EXPECT_EQ(blockBytes(BlockFormat::bc4), 8);
    EXPECT_EQ(blockBytes(BlockFormat::bc4s), 8);
    for (BlockFormat format : {BlockFormat::bc2, BlockFormat::bc3, BlockFormat::bc5,
                               BlockFormat::bc5s, BlockFormat::bc6h, BlockFormat::bc6hs,
                               BlockFormat::bc7})
        EXPECT_EQ(blockBytes(format), 16);
}

TEST(BlockDecoderTest, ColourBlocksInterpolateInRoundedThirdsAndHalves)
{
    const BlockCase cases[] = {
        // Red over blue: thirds 2/3 * 255 = 170 (and 85).
        {"four colours", BlockFormat::bc1, colourBlock(0xF800, 0x001F),
         {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {2, {170, 0, 85, 255}},
          {3, {85, 0, 170, 255}}, {15, {85, 0, 170, 255}}}},
        // Green 4 over 0: 8/3 = 2.67 rounds to 3 and 4/3 = 1.33 to 1.
        {"rounded thirds", BlockFormat::bc1, colourBlock(0x0020, 0x0000),
         {{0, {0, 4, 0, 255}}, {1, {0, 0, 0, 255}}, {2, {0, 3, 0, 255}}, {3, {0, 1, 0, 255}}}},
        // 5:6:5 widens by repeating the high bits: 16 -> 132, 32 -> 130.
        {"widening", BlockFormat::bc1, colourBlock(0x8410, 0x0000), {{0, {132, 130, 132, 255}}}},
        // The first colour not above the second: the half (255 / 2 = 127.5 rounds up) and
        // transparent black.
        {"three colours", BlockFormat::bc1, colourBlock(0x001F, 0xF800),
         {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 255}}, {2, {128, 0, 128, 255}},
          {3, {0, 0, 0, 0}}}},
        {"equal colours", BlockFormat::bc1, colourBlock(0x1234, 0x1234), {{3, {0, 0, 0, 0}}}},
        // BC2: four colours whatever the order, alpha i * 17 from the nibble of texel i.
        {"explicit alpha", BlockFormat::bc2,
         concat({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, colourBlock(0x001F, 0xF800)),
         {{0, {0, 0, 255, 0}}, {1, {255, 0, 0, 17}}, {2, {85, 0, 170, 34}},
          {3, {170, 0, 85, 51}}, {15, {170, 0, 85, 255}}}},
        // BC3: alpha as a channel block, colours always four.
        {"interpolated alpha", BlockFormat::bc3,
         concat(channelBlock(255, 0), colourBlock(0x001F, 0xF800)),
         {{0, {0, 0, 255, 255}}, {2, {85, 0, 170, 219}}, {3, {170, 0, 85, 182}},
          {7, {170, 0, 85, 36}}, {13, {255, 0, 0, 109}}}},
    };
    for (const BlockCase& c : cases)
        expectTexels(c);
}

TEST(BlockDecoderTest, ChannelBlocksInterpolateInRoundedSeventhsAndFifths)
{
    const BlockCase cases[] = {
        {"six values", BlockFormat::bc4, channelBlock(255, 0), greyCodes(sixFromTop)},
        {"four values", BlockFormat::bc4, channelBlock(0, 255), greyCodes(fourFromBottom)},
        // Signed 127 and -127 map to 255 and 0, so the same fractions come out.
        {"signed six values", BlockFormat::bc4s, channelBlock(0x7F, 0x81), greyCodes(sixFromTop)},
        {"signed four values", BlockFormat::bc4s, channelBlock(0x81, 0x7F),
         greyCodes(fourFromBottom)},
        // 0 maps to (0 / 127 * 0.5 + 0.5) * 255 = 127.5, rounded up; -128 is -1.0 like -127.
        {"signed zero", BlockFormat::bc4s, channelBlock(0, 0), {{0, {128, 128, 128, 255}}}},
        {"signed -128", BlockFormat::bc4s, channelBlock(0x80, 0x80), {{0, {0, 0, 0, 255}}}},
        // Stored -127 above -128 selects six values, all -1.0; code 7 is not 1.0.
        {"mode by stored bytes", BlockFormat::bc4s, channelBlock(0x81, 0x80),
         {{2, {0, 0, 0, 255}}, {7, {0, 0, 0, 255}}}},
        {"red and green", BlockFormat::bc5, concat(channelBlock(255, 0), channelBlock(0, 255)),
         {{0, {255, 0, 0, 255}}, {2, {219, 51, 0, 255}}, {7, {36, 255, 0, 255}},
          {14, {73, 0, 0, 255}}}},
        {"signed red and green", BlockFormat::bc5s,
         concat(channelBlock(0x7F, 0x81), channelBlock(0, 0)),
         {{0, {255, 128, 0, 255}}, {3, {182, 128, 0, 255}}}},
    };
    for (const BlockCase& c : cases)
        expectTexels(c);
}

namespace {

// Mode 6: one subset, 7-bit colour and alpha, a P-bit per endpoint, 4-bit indices (texel i
// holding index i). Endpoints R 0 -> 254, G 127 -> 0, B 64 -> 64, A 127 -> 0 with P-bits 1, 0:
// in 8 bits R 1 -> 254, G 255 -> 0, B 129 -> 128, A 255 -> 0.
Bytes bc7Mode6()
{
    BlockBits b(16);
    b.put(0, 0x40, 7);
    b.put(7, 0, 7).put(14, 127, 7);   // R
    b.put(21, 127, 7).put(28, 0, 7);  // G
    b.put(35, 64, 7).put(42, 64, 7);  // B
    b.put(49, 127, 7).put(56, 0, 7);  // A
    b.put(63, 1, 1).put(64, 0, 1);    // P-bits
    b.put(65, 0, 3);                  // texel 0, the anchor
    for (int i = 1; i < 16; i++)
        b.put(68 + 4 * (i - 1), static_cast<unsigned>(i), 4);
    return b.bytes;
}

// Mode 4 with rotation 1 (alpha and red swap places): R 31 -> 0, A 0 -> 63, the 2-bit index
// of every texel 1, the 3-bit one 2; selection picks which of them colour uses.
Bytes bc7Mode4(unsigned selection)
{
    BlockBits b(16);
    b.put(0, 0x10, 5);
    b.put(5, 1, 2).put(7, selection, 1);
    b.put(8, 31, 5).put(13, 0, 5);   // R; G and B stay 0
    b.put(38, 0, 6).put(44, 63, 6);  // A
    b.put(50, 1, 1);                 // 2-bit indices, texel 0 with one bit
    for (int i = 1; i < 16; i++)
        b.put(51 + 2 * (i - 1), 1, 2);
    b.put(81, 2, 2);                 // 3-bit indices, texel 0 with two bits
    for (int i = 1; i < 16; i++)
        b.put(83 + 3 * (i - 1), 2, 3);
    return b.bytes;
}

// Mode 1, partition 13 (rows 0-1 subset 0, rows 2-3 subset 1, whose anchor is texel 15):
// subset 0 from (63, 0, 0) with P-bit 1 to the same, i.e. (255, 2, 2); subset 1 from black to
// blue 63 with P-bit 0, i.e. 126 -> 253. Texel 14 has index 7, texel 15 (two bits) index 3,
// every other texel index 0.
Bytes bc7Mode1()
{
    BlockBits b(16);
    b.put(0, 0x2, 2);
    b.put(2, 13, 6);
    b.put(8, 63, 6).put(14, 63, 6);  // R of subset 0; subset 1's stays 0
    b.put(74, 63, 6);                // B of subset 1's second endpoint
    b.put(80, 1, 1).put(81, 0, 1);   // shared P-bits
    b.put(82 + 2 + 13 * 3, 7, 3);    // texel 14
    b.put(82 + 2 + 14 * 3, 3, 2);    // texel 15
    return b.bytes;
}

// BC6H mode 15: 16-bit first endpoint, second endpoint as 4-bit differences. The endpoint's
// bits 10..15 are stored from bit 15 down. Texel 15 has index 15, every other index 0.
Bytes bc6Mode15(unsigned r, unsigned g, unsigned b, unsigned redDelta)
{
    BlockBits bits(16);
    bits.put(0, 15, 5);
    bits.put(5, r & 0x3FF, 10).put(15, g & 0x3FF, 10).put(25, b & 0x3FF, 10);
    bits.put(35, redDelta, 4);
    for (int i = 0; i < 6; i++) {
        bits.put(39 + i, r >> (15 - i) & 1, 1);
        bits.put(49 + i, g >> (15 - i) & 1, 1);
        bits.put(59 + i, b >> (15 - i) & 1, 1);
    }
    bits.put(65 + 3 + 14 * 4, 15, 4);
    return bits.bytes;
}

} // namespace

TEST(BlockDecoderTest, Bc7ModesFollowTheirIntegerDefinition)
{
    const BlockCase cases[] = {
        // ((64 - w) e0 + w e1 + 32) >> 6 with the 4-bit weights 0, 4, ..., 30 (index 7), ... 64.
        {"mode 6", BlockFormat::bc7, bc7Mode6(),
         {{0, {1, 255, 129, 255}}, {1, {17, 239, 129, 239}}, {7, {120, 135, 129, 135}},
          {15, {254, 0, 128, 0}}}},
        // Colour from the 2-bit index (weight 21): red 171; alpha from the 3-bit one (weight
        // 18): 72; then red and alpha swap.
        {"mode 4, colour by the 2-bit index", BlockFormat::bc7, bc7Mode4(0),
         {{0, {72, 0, 0, 171}}, {9, {72, 0, 0, 171}}}},
        // Colour from the 3-bit index (weight 18): red 183; alpha from the 2-bit one: 84.
        {"mode 4, colour by the 3-bit index", BlockFormat::bc7, bc7Mode4(1),
         {{0, {84, 0, 0, 183}}, {15, {84, 0, 0, 183}}}},
        // Texel 15's 2-bit index 3 weighs 27: 27 * 253 / 64 = 107.
        {"mode 1, partition 13", BlockFormat::bc7, bc7Mode1(),
         {{0, {255, 2, 2, 255}}, {7, {255, 2, 2, 255}}, {8, {0, 0, 0, 255}},
          {14, {0, 0, 253, 255}}, {15, {0, 0, 107, 255}}}},
        {"reserved mode", BlockFormat::bc7, concat(Bytes(8, 0), Bytes(8, 0xFF)),
         {{0, {0, 0, 0, 0}}, {15, {0, 0, 0, 0}}}},
    };
    for (const BlockCase& c : cases)
        expectTexels(c);
}

TEST(BlockDecoderTest, Bc6hDecodesToHalfFloatsThenClampsToBytes)
{
    const BlockCase cases[] = {
        // Unsigned: the half of x is x * 31 / 64: 29597 -> 0x3800 (0.5, 127.5 rounds up),
        // 27484 -> 0x3400 (0.25, 63.75), 31711 -> 0x3C00 (1.0). The second endpoint's red
        // is one less (difference 0xF): 0x37FF, 0.49976, 127.44.
        {"mode 15", BlockFormat::bc6h, bc6Mode15(29597, 27484, 31711, 0xF),
         {{0, {128, 64, 255, 255}}, {14, {128, 64, 255, 255}}, {15, {127, 64, 255, 255}}}},
        // Signed: x * 31 / 32 keeps the sign: 14799 -> 0x3800; -14799 is negative, so 0.
        {"signed mode 15", BlockFormat::bc6hs, bc6Mode15(0x10000 - 14799, 14799, 0, 0),
         {{0, {0, 128, 0, 255}}, {15, {0, 128, 0, 255}}}},
        {"reserved mode", BlockFormat::bc6h, concat({0x13}, Bytes(15, 0xA5)),
         {{0, {0, 0, 0, 255}}, {15, {0, 0, 0, 255}}}},
    };
    for (const BlockCase& c : cases)
        expectTexels(c);
}

TEST(BlockDecoderTest, EdgeBlocksGiveOnlyTheirTexelsInsideThePicture)
{
    // Four mode 6 blocks, each with endpoints of its own, laid out 2 x 2 for a 6 x 7 picture.
    std::vector<Bytes> blocks;
    Bytes all;
    for (int i = 0; i < 4; i++) {
        Bytes block = bc7Mode6();
        BlockBits shade(16);
        shade.put(7, static_cast<unsigned>(20 * i), 7);
        for (int k = 0; k < 16; k++)
            block[k] = static_cast<unsigned char>(block[k] ^ shade.bytes[k]);
        blocks.push_back(block);
        all.insert(all.end(), block.begin(), block.end());
    }
    const int width = 6, height = 7;
    Bytes rgba(width * height * 4);
    ASSERT_TRUE(decodeBlocks(BlockFormat::bc7, all.data(), all.size(), width, height, rgba.data()));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::vector<Texel> tile = decodeOne(BlockFormat::bc7, blocks[(y / 4) * 2 + x / 4]);
            const unsigned char* p = &rgba[(y * width + x) * 4];
            EXPECT_EQ((Texel{p[0], p[1], p[2], p[3]}), tile[(y % 4) * 4 + x % 4])
                << "texel (" << x << ", " << y << ")";
        }
    }

    Bytes one(4);
    ASSERT_TRUE(decodeBlocks(BlockFormat::bc7, blocks[0].data(), 16, 1, 1, one.data()));
    EXPECT_EQ((Texel{one[0], one[1], one[2], one[3]}), (Texel{1, 255, 129, 255}));
}

TEST(BlockDecoderTest, ShortBuffersAndEmptyPicturesAreRefusedUntouched)
{
    struct Case {
        BlockFormat format;
        int width;
        int height;
        size_t size;
        const char* reason;
    };
    const Case cases[] = {
        {BlockFormat::bc1, 4, 4, 7, "BC1: 4 x 4 texels need 8 bytes of blocks, 7 given"},
        {BlockFormat::bc1, 5, 4, 8, "BC1: 5 x 4 texels need 16 bytes of blocks, 8 given"},
        {BlockFormat::bc7, 4, 5, 31, "BC7: 4 x 5 texels need 32 bytes of blocks, 31 given"},
        {BlockFormat::bc4s, 8, 8, 31, "BC4 signed: 8 x 8 texels need 32 bytes of blocks, 31 given"},
        {BlockFormat::bc6hs, 1, 1, 0, "BC6H signed: 1 x 1 texels need 16 bytes of blocks, 0 given"},
        {BlockFormat::bc5, 0, 4, 64, "BC5: 0 x 4 texels is not a picture"},
        {BlockFormat::bc2, 4, -4, 64, "BC2: 4 x -4 texels is not a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // An exact-size copy, so that the sanitizers catch a read past it.
        Bytes blocks(c.size, 0x5A);
        Bytes rgba(8 * 8 * 4, 0xEE);
        vitrel::clearError();
        EXPECT_FALSE(decodeBlocks(c.format, blocks.data(), blocks.size(), c.width, c.height,
                                  rgba.data()));
        EXPECT_STREQ(vitrel::lastError(), c.reason);
        EXPECT_EQ(rgba, Bytes(8 * 8 * 4, 0xEE));
    }
}

TEST(BlockDecoderTest, ExactSizesDecodeEveryFormat)
{
    const BlockFormat formats[] = {BlockFormat::bc1, BlockFormat::bc2, BlockFormat::bc3,
                                   BlockFormat::bc4, BlockFormat::bc4s, BlockFormat::bc5,
                                   BlockFormat::bc5s, BlockFormat::bc6h, BlockFormat::bc6hs,
                                   BlockFormat::bc7};
    for (BlockFormat format : formats) {
        // 9 x 5 texels: 3 x 2 blocks, the last column and row partial.
        Bytes blocks(static_cast<size_t>(6 * blockBytes(format)));
        for (size_t i = 0; i < blocks.size(); i++)
            blocks[i] = static_cast<unsigned char>(i * 37 + 11);
        Bytes rgba(9 * 5 * 4);
        EXPECT_TRUE(decodeBlocks(format, blocks.data(), blocks.size(), 9, 5, rgba.data()))
            << vitrel::lastError();
    }
}

// BC6H's half floats, clamped and rounded, are the 8-bit texels; unclamped they keep values
// past 1 and, signed, below 0.
TEST(BlockDecoderTest, Bc6hHalvesAreTheTexelsBeforeClamping)
{
    for (bool isSigned : {false, true}) {
        SCOPED_TRACE(isSigned ? "signed" : "unsigned");
        // Seeded blocks of every mode: 8 x 8 texels, 4 blocks, many times over.
        unsigned state = 12345;
        int pastOne = 0;
        for (int round = 0; round < 64; round++) {
            unsigned char blocks[64];
            for (unsigned char& b : blocks) {
                state = state * 1103515245u + 12345u;
                b = static_cast<unsigned char>(state >> 16);
            }
            unsigned short halves[8 * 8 * 3];
            unsigned char rgba[8 * 8 * 4];
            const vitrel::BlockFormat format =
                isSigned ? vitrel::BlockFormat::bc6hs : vitrel::BlockFormat::bc6h;
            ASSERT_TRUE(vitrel::decodeBc6hHalves(isSigned, blocks, sizeof blocks, 8, 8, halves));
            ASSERT_TRUE(vitrel::decodeBlocks(format, blocks, sizeof blocks, 8, 8, rgba));
            for (int t = 0; t < 64; t++) {
                for (int c = 0; c < 3; c++) {
                    double f = vitrel::halfToFloat(halves[t * 3 + c]);
                    pastOne += f > 1.0;
                    double clamped = f > 0.0 ? (f < 1.0 ? f : 1.0) : 0.0;
                    ASSERT_EQ(rgba[t * 4 + c], static_cast<int>(std::floor(clamped * 255 + 0.5)))
                        << "round " << round << ", texel " << t << ", channel " << c;
                }
            }
        }
        EXPECT_GT(pastOne, 0);
    }
    unsigned short rgb[3];
    EXPECT_FALSE(vitrel::decodeBc6hHalves(false, nullptr, 0, 1, 1, rgb));
    EXPECT_STREQ(vitrel::lastError(), "BC6H: 1 x 1 texels need 16 bytes of blocks, 0 given");
}
