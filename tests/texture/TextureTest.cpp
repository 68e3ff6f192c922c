#include "texture/Texture.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using vitrel::CompressedTexture;
using vitrel::Texture;

namespace {

const GLenum noFormat = static_cast<GLenum>(-1);

std::string bytesOf(const Texture& image)
{
    return std::string(reinterpret_cast<const char*>(image.getData()),
                       static_cast<size_t>(image.getDataSize()));
}

// A row of packed pixels whose bytes in memory are 1, 2, 3, 4, 5, 6, ...
std::vector<unsigned int> countingRow(int width)
{
    std::vector<unsigned int> row(static_cast<size_t>(width));
    unsigned char* bytes = reinterpret_cast<unsigned char*>(row.data());
    for (int i = 0; i < width * 4; i++)
        bytes[i] = static_cast<unsigned char>(i + 1);
    return row;
}

} // namespace

TEST(TextureTest, DefaultImageIsEmpty)
{
    Texture image;
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    EXPECT_EQ(image.getNumComponents(), 0);
    EXPECT_EQ(image.getFormat(), 0u);
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_EQ(image.getLevels(), 0);
    EXPECT_FALSE(image.isCompressed());
}

TEST(TextureTest, SizedImagesPickTheirFormatAndRefuseImpossibleSizes)
{
    struct Case {
        int width, height, components;
        GLenum format;
        long long size;  // 0: no pixel memory
    };
    const Case cases[] = {
        {4, 2, 3, GL_RGB, 24},
        {5, 3, 1, GL_ALPHA, 15},
        {2, 2, 4, GL_RGBA, 16},
        {3, 3, 2, GL_LUMINANCE_ALPHA, 18},
        {1, 1, 5, noFormat, 5},
        {0, 5, 3, GL_RGB, 0},
        {5, 0, 3, GL_RGB, 0},
        {3, 3, 0, noFormat, 0},
        {4, -2, 3, GL_RGB, 0},
        // Two negative sides make a positive product; still no image.
        {-1, -4, 3, GL_RGB, 0},
        {3, 3, -4, noFormat, 0},
        // Byte counts past 32 signed bits, and products that would overflow even 64 bits.
        {65536, 32768, 1, GL_ALPHA, 0},
        {46341, 46341, 1, GL_ALPHA, 0},
        {32768, 16384, 4, GL_RGBA, 0},
        {INT_MAX, INT_MAX, INT_MAX, noFormat, 0},
        {INT_MAX, 2, 1, GL_ALPHA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.components);
        Texture image(c.width, c.height, c.components);
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        EXPECT_EQ(image.getNumComponents(), c.components);
        EXPECT_EQ(image.getFormat(), c.format);
        EXPECT_EQ(image.getLevels(), 1);
        EXPECT_FALSE(image.isCompressed());
        EXPECT_EQ(image.getData() != nullptr, c.size != 0);
        EXPECT_EQ(image.getDataSize(), c.size);
    }
}

TEST(TextureTest, CompressedImagesKeepWhatTheyAreGiven)
{
    struct Case {
        int width, height, components;
        GLenum format;
        int levels, size;
        bool held;
    };
    const Case cases[] = {
        {256, 256, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 9, 65536, true},
        {5, 3, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 32, true},
        {4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 16, true},
        {4, 4, 3, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, -3, 8, true},
        {4, 4, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 0, false},
        {4, 4, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, -8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", " << c.size);
        CompressedTexture image(c.width, c.height, c.components, c.format, c.levels, c.size);
        EXPECT_TRUE(image.isCompressed());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        EXPECT_EQ(image.getNumComponents(), c.components);
        EXPECT_EQ(image.getFormat(), c.format);
        EXPECT_EQ(image.getLevels(), c.levels);
        EXPECT_EQ(image.getData() != nullptr, c.held);
        EXPECT_EQ(image.getDataSize(), c.held ? c.size : 0);
    }
}

TEST(TextureTest, ZeroedImagesStartAllZero)
{
    // Sizes on both sides of where the C heap switches to fresh pages from the system.
    for (int side : {3, 64, 1024}) {
        SCOPED_TRACE(side);
        Texture image(side, side, 4, true);
        ASSERT_NE(image.getData(), nullptr);
        EXPECT_TRUE(bytesOf(image) == std::string(static_cast<size_t>(side) * side * 4, '\0'));
        CompressedTexture blocks(side, side, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1,
                                 side * side, true);
        ASSERT_NE(blocks.getData(), nullptr);
        EXPECT_TRUE(bytesOf(blocks) == std::string(static_cast<size_t>(side) * side, '\0'));
    }
}

TEST(TextureTest, PutLineKeepsTheComponentsTheImageHas)
{
    struct Case {
        const char* name;
        int components;
        int y;
        std::string expected;  // the whole 4 x 2 image, which starts filled with 0xEE
    };
    const std::string e4(16, '\xEE');
    const std::string e3(12, '\xEE');
    const std::string e1(4, '\xEE');
    const std::string e2(8, '\xEE');
    const Case cases[] = {
        {"rgba row 0", 4, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10") + e4},
        {"rgba row 1", 4, 1, e4 + "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"},
        // Bytes 12 to 23 of a 4 x 2 RGB image: the fourth byte of each pixel is dropped.
        {"rgb row 1", 3, 1, e3 + "\x01\x02\x03\x05\x06\x07\x09\x0a\x0b\x0d\x0e\x0f"},
        {"rgb row 0", 3, 0, std::string("\x01\x02\x03\x05\x06\x07\x09\x0a\x0b\x0d\x0e\x0f") + e3},
        {"alpha keeps red", 1, 1, e1 + "\x01\x05\x09\x0d"},
        {"rgb row past the end", 3, 2, e3 + e3},
        {"rgb row before the start", 3, -1, e3 + e3},
        {"rgba row far past the end", 4, INT_MAX, e4 + e4},
        {"grey and alpha keep red and alpha", 2, 0, std::string("\x01\x04\x05\x08\x09\x0c\x0d\x10") + e2},
    };
    std::vector<unsigned int> row = countingRow(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture image(4, 2, c.components);
        ASSERT_NE(image.getData(), nullptr);
        std::memset(image.getData(), 0xEE, static_cast<size_t>(image.getDataSize()));
        image.putLine(c.y, row.data());
        EXPECT_TRUE(bytesOf(image) == c.expected) << ::testing::PrintToString(bytesOf(image));
    }

    // An image without pixel memory takes rows without harm.
    Texture empty(0, 2, 3);
    empty.putLine(0, row.data());
    Texture refused(65536, 65536, 1);
    refused.putLine(1, row.data());
    Texture none;
    none.putLine(0, row.data());
}

TEST(TextureTest, PutLineLeavesCompressedBlocksAlone)
{
    // A compressed image holds blocks, not rows: one 4 x 4 DXT1 block is 8 bytes, while a row
    // of 4 pixels of 3 or 4 components would be 12 or 16, so any row written would run past
    // the block.
    std::vector<unsigned int> row = countingRow(4);
    for (int components : {3, 4}) {
        for (int y : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << components << " components, row " << y);
            CompressedTexture image(4, 4, components, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 8);
            ASSERT_NE(image.getData(), nullptr);
            std::memset(image.getData(), 0xEE, 8);
            image.putLine(y, row.data());
            EXPECT_TRUE(bytesOf(image) == std::string(8, '\xEE'));
        }
    }
}

TEST(TextureTest, DecompressTextureGivesTheTopLevelAsRgbaOrSaysWhyNot)
{
    // One DXT1 block of 4 x 4 texels in three-colour mode (first colour black, second white):
    // the top two rows index the first colour, the bottom two the transparent entry.
    const unsigned char block[8] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
    struct Case {
        const char* name;
        GLenum format;
        unsigned char alpha;  // of the transparent texels
    };
    const Case cases[] = {
        {"RGBA DXT1 keeps its transparent texels", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0},
        {"RGB DXT1 is opaque everywhere", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three levels held; only the top one is decoded. A 3 x 3 picture in one block.
        CompressedTexture image(3, 3, 4, c.format, 3, 24);
        std::memcpy(image.getData(), block, 8);
        std::memset(image.getData() + 8, 0xAB, 16);
        image.setDescription("DDS, DXT1, 3 levels");
        std::unique_ptr<Texture> decoded(vitrel::decompressTexture(image));
        ASSERT_NE(decoded, nullptr) << vitrel::lastError();
        EXPECT_FALSE(decoded->isCompressed());
        EXPECT_EQ(decoded->getWidth(), 3);
        EXPECT_EQ(decoded->getHeight(), 3);
        EXPECT_EQ(decoded->getNumComponents(), 4);
        EXPECT_EQ(decoded->getDescription(), "DDS, DXT1, 3 levels");
        std::string black(4, '\0');
        black[3] = '\xFF';
        std::string clear(3, '\0');
        clear += static_cast<char>(c.alpha);
        std::string expected;
        for (int i = 0; i < 6; i++)
            expected += black;
        for (int i = 0; i < 3; i++)
            expected += clear;
        EXPECT_EQ(::testing::PrintToString(bytesOf(*decoded)), ::testing::PrintToString(expected));
    }

    Texture plain(2, 2, 4);
    CompressedTexture unknown(4, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 1, 16);
    CompressedTexture empty(4, 4, 4, GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 1, 0);
    // 8 x 8 BC7 texels need four blocks; one is held.
    CompressedTexture shortBlocks(8, 8, 4, GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 1, 16);
    const struct {
        const char* name;
        const Texture& image;
        const char* reason;
    } refusals[] = {
        {"uncompressed", plain, "image is not compressed"},
        {"unknown format", unknown, "compressed format 0x9278 is not decoded"},
        {"no blocks", empty, "compressed image holds no blocks"},
        {"too few blocks", shortBlocks, nullptr},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        vitrel::clearError();
        EXPECT_EQ(vitrel::decompressTexture(c.image), nullptr);
        if (c.reason)
            EXPECT_STREQ(vitrel::lastError(), c.reason);
        else
            EXPECT_STRNE(vitrel::lastError(), "");
    }
}
