/*
 * Builds small KTX 1.1 files in memory, decodes them and compares the resulting images byte for
 * byte. A test fills a KtxHeader, wraps texel bytes in level(), joins both with ktxFile() and
 * passes the result to load(), so a size word or padding byte can be made wrong on purpose. The
 * tests cover channel types, mip levels, layers, cube maps, volumes, row orientation and BC7
 * blocks, and the lookup through the loader registry with real files. The last test feeds in
 * broken headers and levels and checks the exact reason left in lastError().
 */
#include "texture/decoders/KtxLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using vitrel::ChannelType;
using vitrel::Data;
using vitrel::KtxLoader;
using vitrel::LayerKind;
using vitrel::Texture;

namespace {

// Appends the value low byte first by shifting, so the fixture is little-endian on any host:
// 0x04030201 becomes the bytes 01 02 03 04.
void putU32(std::string& out, unsigned value)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// What a fixture's header says; the writer adds the identifier, the endianness word and the
// key/value data.
struct KtxHeader {
    unsigned glType = GL_UNSIGNED_BYTE;
    unsigned glTypeSize = 1;
    unsigned glFormat = GL_RGBA;
    unsigned glInternalFormat = GL_RGBA8;
    unsigned width = 2;
    unsigned height = 2;
    // In KTX, 0 here means the texture has no third dimension, and 0 array elements means it is no
    // array.
    unsigned depth = 0;
    unsigned arrayElements = 0;
    unsigned faces = 1;
    // Must match the number of level() pieces handed to ktxFile(), which does not check it.
    unsigned levels = 1;
    std::string orientation;  // the KTXorientation value, or empty for no key
    // Changing this alters just this word; ktxFile() still writes the other fields little-endian.
    unsigned endianness = 0x04030201;
};

// A KTX 1.1 file: the header, the key/value data, then the levels as given (each with its
// image size word already in place).
std::string ktxFile(const KtxHeader& h, const std::string& levels)
{
    std::string file("\xABKTX 11\xBB\r\n\x1A\n", 12);
    std::string pairs;
    if (!h.orientation.empty()) {
        // The size word counts both terminating zeros but not the padding. For "S=r,T=d" the pair
        // is 14 + 1 + 7 + 1 = 23 bytes; with its size word that makes 27, padded to 28.
        std::string pair = std::string("KTXorientation") + '\0' + h.orientation + '\0';
        putU32(pairs, static_cast<unsigned>(pair.size()));
        pairs += pair;
        pairs.resize((pairs.size() + 3) / 4 * 4, '\0');
    }
    // The order is the file's own and must not change. Thirteen words of 4 bytes after the 12-byte
    // identifier make the 64-byte header. glFormat goes in twice, the second time as the base
    // internal format, and the last word is the length of the key/value data including its
    // padding.
    for (unsigned v : {h.endianness, h.glType, h.glTypeSize, h.glFormat, h.glInternalFormat,
                       h.glFormat, h.width, h.height, h.depth, h.arrayElements, h.faces,
                       h.levels, static_cast<unsigned>(pairs.size())})
        putU32(file, v);
    return file + pairs + levels;
}

// One level: its image size word, then its bytes padded to four.
std::string level(const std::string& bytes, unsigned imageSize = ~0u)
{
    std::string out;
    // ~0u stands for "the real size". Passing another number writes a size word that differs from
    // the bytes that follow, as the single cube map needs and the short-size refusal relies on.
    putU32(out, imageSize == ~0u ? static_cast<unsigned>(bytes.size()) : imageSize);
    out += bytes;
    // The size word is 4 bytes itself, so rounding the whole string pads just the data: 6 bytes
    // give 4 + 6 = 10, padded to 12, while the size word still says 6.
    out.resize((out.size() + 3) / 4 * 4, '\0');
    return out;
}

// Two bytes a value, low byte first: 0x8000 becomes 00 80. Bits above the sixteenth are dropped.
std::string u16s(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    return out;
}

// Takes the bit pattern of each float through memcpy, which avoids the undefined behaviour of a
// pointer cast, and writes it in the file's byte order.
std::string f32s(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        unsigned bits;
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

// Takes ownership of the decoder's raw pointer; a refusal comes back as an empty pointer. The copy
// and the Data end with this call, yet the tests read the image afterwards, so its pixels may not
// point into them.
std::unique_ptr<Texture> load(const std::string& bytes)
{
    std::string copy = bytes;
    Data data(&copy[0], static_cast<int>(copy.size()));
    KtxLoader loader;
    return std::unique_ptr<Texture>(loader.load(data));
}

// Returns the image's whole storage, with every level and layer in it. The explicit length keeps
// zero bytes, which would otherwise end the string.
std::string bytesOf(const Texture& image)
{
    return std::string(reinterpret_cast<const char*>(image.getData()),
                       static_cast<size_t>(image.getDataSize()));
}

struct TexelCase {
    const char* name;
    KtxHeader header;
    // Complete levels from level(), size words and row padding included, whereas expected holds
    // the texels alone.
    std::string levels;
    ChannelType channel;
    int components;
    GLenum format;
    std::string expected;  // the image's bytes
    const char* description;
};

// Leaves glInternalFormat at GL_RGBA8 whatever the format, so the uncompressed tests pass only if
// the decoder takes the texel layout from glType and glFormat.
KtxHeader with(unsigned type, unsigned size, unsigned format, unsigned w, unsigned h)
{
    KtxHeader header;
    header.glType = type;
    header.glTypeSize = size;
    header.glFormat = format;
    header.width = w;
    header.height = h;
    return header;
}

// Only the first case needs row padding; the other rows are already multiples of 4 bytes. Literals
// that contain a zero byte carry an explicit length, since the string would otherwise stop there.
// The byte 8 is written \x08 because 8 is no octal digit.
const TexelCase texelCases[] = {
    // 3 x 1 RGB bytes: a 9-byte row padded to 12.
    {"Rgb8RowPadded", with(GL_UNSIGNED_BYTE, 1, GL_RGB, 3, 1),
     level(std::string("\1\2\3\4\5\6\7\x08\x09\0\0\0", 12)), ChannelType::u8, 3, GL_RGB,
     std::string("\1\2\3\4\5\6\7\x08\x09", 9), "KTX, 8-bit RGB"},
    {"Rgba16", with(GL_UNSIGNED_SHORT, 2, GL_RGBA, 1, 1), level(u16s({1, 2, 0x8000, 0xffff})),
     ChannelType::u16, 4, GL_RGBA, u16s({1, 2, 0x8000, 0xffff}), "KTX, 16-bit RGBA"},
    {"RgHalf", with(GL_HALF_FLOAT, 2, GL_RG, 1, 2), level(u16s({0x3c00, 0x3800, 0, 0xbc00})),
     ChannelType::f16, 2, GL_RG, u16s({0x3c00, 0x3800, 0, 0xbc00}), "KTX, half-float RG"},
    {"RedFloat", with(GL_FLOAT, 4, GL_RED, 2, 1), level(f32s({0.5f, 2.0f})), ChannelType::f32, 1,
     GL_RED, f32s({0.5f, 2.0f}), "KTX, float red"},
    {"LuminanceAlphaBytes", with(GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, 2, 1),
     level("\x10\x20\x30\x40"), ChannelType::u8, 2, GL_LUMINANCE_ALPHA, "\x10\x20\x30\x40",
     "KTX, 8-bit luminance and alpha"},
};

class KtxTexelTest : public testing::TestWithParam<TexelCase> {};

TEST_P(KtxTexelTest, KeepsChannelsAndFormat)
{
    const TexelCase& c = GetParam();
    std::unique_ptr<Texture> image = load(ktxFile(c.header, c.levels));
    // Stops here on a refusal, since the checks below dereference the image, and prints the
    // decoder's reason.
    ASSERT_NE(image, nullptr) << vitrel::lastError();
    EXPECT_EQ(image->getChannelType(), c.channel);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getDescription(), c.description);
    EXPECT_EQ(bytesOf(*image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, KtxTexelTest, testing::ValuesIn(texelCases),
                         [](const testing::TestParamInfo<TexelCase>& info) {
                             // GoogleTest builds the test's name from this, so names in the table
                             // must be unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST(KtxLoaderTest, LevelsLayersFacesAndDepth)
{
    // A 2 x 2 array of two R8 slices with two levels: per level, slice after slice.
    KtxHeader array = with(GL_UNSIGNED_BYTE, 1, GL_RED, 2, 2);
    array.arrayElements = 2;
    array.levels = 2;
    // Rows of 2 bytes are padded to 4.
    std::string level0 = std::string("\1\2\0\0\3\4\0\0", 8) + std::string("\5\6\0\0\7\x08\0\0", 8);
    // At 1 x 1 each slice is a single byte padded to 4. The image should come to 2 x 4 bytes for
    // level 0 and 2 x 1 for level 1, 10 in all, with no padding left.
    std::string level1 = std::string("\x09\0\0\0", 4) + std::string("\x0a\0\0\0", 4);
    std::unique_ptr<Texture> image = load(ktxFile(array, level(level0) + level(level1)));
    ASSERT_NE(image, nullptr) << vitrel::lastError();
    EXPECT_EQ(image->getLayerKind(), LayerKind::array);
    EXPECT_EQ(image->getLayers(), 2);
    EXPECT_EQ(image->getLevels(), 2);
    EXPECT_EQ(bytesOf(*image), std::string("\1\2\3\4\5\6\7\x08\x09\x0a", 10));
    EXPECT_EQ(image->getDescription(), "KTX, 8-bit red, 2 levels");

    // A cube map that is no array: the image size is one face's.
    KtxHeader cube = with(GL_FLOAT, 4, GL_RED, 1, 1);
    cube.faces = 6;
    std::string faces = f32s({0, 1, 2, 3, 4, 5});
    // The size word says 4, one float, though 24 bytes follow. A decoder that took it for the
    // whole level would miss five faces.
    std::unique_ptr<Texture> cubeMap = load(ktxFile(cube, level(faces, 4)));
    ASSERT_NE(cubeMap, nullptr) << vitrel::lastError();
    EXPECT_EQ(cubeMap->getLayerKind(), LayerKind::cubeMap);
    EXPECT_EQ(bytesOf(*cubeMap), faces);

    // Two cubes: twelve layers, the image size all of them.
    cube.arrayElements = 2;
    // The header still has its 6 faces, so 2 elements make 12 layers. Here the size word is the
    // full 12 x 4 = 48 bytes.
    std::string twelve = f32s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    std::unique_ptr<Texture> cubes = load(ktxFile(cube, level(twelve)));
    ASSERT_NE(cubes, nullptr) << vitrel::lastError();
    EXPECT_EQ(cubes->getLayerKind(), LayerKind::cubeArray);
    EXPECT_EQ(cubes->getLayers(), 12);

    // A 1 x 1 x 3 volume of 16-bit grey.
    KtxHeader volume = with(GL_UNSIGNED_SHORT, 2, GL_LUMINANCE, 1, 1);
    volume.depth = 3;
    std::unique_ptr<Texture> slices = load(ktxFile(volume, level(u16s({7, 0, 8, 0, 9, 0}))));
    ASSERT_NE(slices, nullptr) << vitrel::lastError();
    EXPECT_EQ(slices->getLayerKind(), LayerKind::volume);
    EXPECT_EQ(slices->getLayers(), 3);
    // Each 2-byte row is padded to 4.
    EXPECT_EQ(bytesOf(*slices), u16s({7, 8, 9}));
}

// Images hold the bottom row first. A file marked T=d starts with its top row, so its two 4-byte
// rows must swap: 1 to 8 becomes 5 6 7 8 1 2 3 4. With T=u the rows stay as stored.
TEST(KtxLoaderTest, OrientationTopDownPutsTheLastRowFirst)
{
    KtxHeader header = with(GL_UNSIGNED_BYTE, 1, GL_RGBA, 1, 2);
    const std::string rows("\1\2\3\4\5\6\7\x08", 8);
    for (const char* orientation : {"", "S=r,T=u", "S=r,T=d"}) {
        SCOPED_TRACE(orientation);
        header.orientation = orientation;
        std::unique_ptr<Texture> image = load(ktxFile(header, level(rows)));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        const bool flipped = std::string(orientation).find("T=d") != std::string::npos;
        EXPECT_EQ(bytesOf(*image), flipped ? rows.substr(4) + rows.substr(0, 4) : rows);
    }
}

TEST(KtxLoaderTest, BlocksKeepEveryLevel)
{
    KtxHeader header;
    // A glType and glFormat of 0 mark the data as compressed; the internal format then names the
    // block type.
    header.glType = 0;
    header.glTypeSize = 1;
    header.glFormat = 0;
    header.glInternalFormat = GL_COMPRESSED_RGBA_BPTC_UNORM_ARB;
    header.width = 8;
    header.height = 4;
    header.levels = 4;
    // BC7 stores each 4 x 4 block in 16 bytes, and a smaller level still takes a whole block. The
    // levels 8 x 4, 4 x 2, 2 x 1 and 1 x 1 need 2 + 1 + 1 + 1 = 5 blocks. All 80 bytes differ, so
    // a lost or misplaced block shows.
    std::string blocks;
    for (int i = 0; i < 5 * 16; i++)
        blocks += static_cast<char>(i);
    std::string levels = level(blocks.substr(0, 32)) + level(blocks.substr(32, 16)) +
                         level(blocks.substr(48, 16)) + level(blocks.substr(64, 16));
    std::unique_ptr<Texture> image = load(ktxFile(header, levels));
    ASSERT_NE(image, nullptr) << vitrel::lastError();
    EXPECT_TRUE(image->isCompressed());
    EXPECT_EQ(image->getFormat(), static_cast<GLenum>(GL_COMPRESSED_RGBA_BPTC_UNORM_ARB));
    EXPECT_EQ(image->getLevels(), 4);
    EXPECT_EQ(bytesOf(*image), blocks);
    EXPECT_EQ(image->getDescription(), "KTX, BC7, 4 levels");
}

TEST(KtxLoaderTest, RegistryFindsKtxByExtensionAndSignature)
{
    vitrel::test::TempDir dir;
    const std::string file = ktxFile(with(GL_UNSIGNED_BYTE, 1, GL_RGB, 1, 1),
                                     level(std::string("\1\2\3\0", 4)));
    // The second and third names do not point to KTX, and .tga even belongs to another format, so
    // there the content has to decide.
    for (const char* name : {"picture.ktx", "picture.bin", "picture.tga"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, file);
        std::unique_ptr<Texture> image(vitrel::loadTexture(path.c_str()));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_EQ(image->getDescription(), "KTX, 8-bit RGB");
    }
}

TEST(KtxLoaderTest, RefusesWhatItDoesNotReadAndSaysWhy)
{
    KtxHeader plain = with(GL_UNSIGNED_BYTE, 1, GL_RGBA, 1, 1);
    const std::string one = level("\1\2\3\4");
    // Changes a copy of the header, so no case affects the next. The parameter is a plain function
    // pointer, which accepts only lambdas without captures.
    auto edited = [&](void (*change)(KtxHeader&)) {
        KtxHeader h = plain;
        change(h);
        return ktxFile(h, one);
    };
    std::string ktx2("\xABKTX 20\xBB\r\n\x1A\n", 12);
    // Zeros take it past the 64 bytes of a KTX 1.1 header, so the identifier and not the length
    // must be the reason for refusal.
    ktx2.resize(80, '\0');
    // Some figures behind the reasons: a 1 x 1 image has a full chain of 1 level, so 2 are too
    // many. 2^20 x 2^20 texels are 2^40, which wraps to 0 in 32 bits and would slip under the
    // limit of 2^28 unless multiplied in a wider type. Cutting the level to 6 bytes leaves its
    // size word and 2 of the 4 texel bytes.
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"not KTX", "DDS not a ktx file at all, but long enough to hold a header.........",
         "KTX: no KTX 11 identifier"},
        {"KTX 2", ktx2, "KTX: a KTX 2 file is not read by the KTX 1.1 decoder"},
        {"header cut", ktxFile(plain, one).substr(0, 40),
         "KTX: file ends inside the header (holds 40 of 64 bytes)"},
        {"big-endian", edited([](KtxHeader& h) { h.endianness = 0x01020304; }),
         "KTX: big-endian files are not read"},
        {"signed bytes", edited([](KtxHeader& h) { h.glType = GL_BYTE; }),
         "KTX: glType 0x1400 is not read"},
        {"type size", edited([](KtxHeader& h) { h.glTypeSize = 2; }),
         "KTX: glTypeSize 2 does not fit glType 0x1401"},
        {"BGRA", edited([](KtxHeader& h) { h.glFormat = GL_BGRA; }),
         "KTX: glFormat 0x80e1 is not read"},
        {"ETC2", edited([](KtxHeader& h) {
             // Both must be 0, or the decoder would judge the file by its uncompressed format and
             // not reach the internal format.
             h.glType = 0;
             h.glFormat = 0;
             h.glInternalFormat = 0x9274;  // GL_COMPRESSED_RGB8_ETC2
         }),
         "KTX: compressed format 0x9274 is not read"},
        {"five faces", edited([](KtxHeader& h) { h.faces = 5; }),
         "KTX: 5 faces are neither a plain image nor a cube map"},
        {"array of volumes", edited([](KtxHeader& h) { h.depth = 2; h.arrayElements = 2; }),
         "KTX: arrays and cube maps of 3D textures are not read"},
        {"width 0", edited([](KtxHeader& h) { h.width = 0; }), "KTX: image of width 0 is empty"},
        {"too many levels", edited([](KtxHeader& h) { h.levels = 2; }),
         "KTX: 2 levels are more than the 1 of the full chain"},
        {"past the pixel limit", edited([](KtxHeader& h) { h.width = 1u << 20; h.height = 1u << 20; }),
         "KTX: 1048576 x 1048576 texels in 1 layers exceed the limit of 268435456 pixels"},
        {"level past the file", ktxFile(plain, one.substr(0, 6)),
         "KTX: level 0 runs past the end of the file (needs 4 bytes)"},
        {"short image size", ktxFile(plain, level("\1\2\3\4", 3)),
         "KTX: level 0 holds 3 bytes of its 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure the reason compared below comes from this load and not from an earlier case.
        vitrel::clearError();
        EXPECT_EQ(load(c.file), nullptr);
        // Compares the whole text, so rewording a message in the decoder means changing the table
        // too.
        EXPECT_STREQ(vitrel::lastError(), c.reason);
    }
}

} // namespace
