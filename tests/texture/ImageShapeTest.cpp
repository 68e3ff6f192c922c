/*
 * Builds Texture objects from ImageShape descriptions and checks how their pixel memory is sized
 * and divided into levels and layers. A table of shapes with expected byte counts drives one
 * parameterised test; single tests pin offsets, GL formats and types, and a row write that must
 * change nothing. A second table takes half floats through both conversions, followed by rounding
 * and overflow.
 */
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using vitrel::ChannelType;
using vitrel::ImageShape;
using vitrel::LayerKind;
using vitrel::Texture;

namespace {

struct ShapeCase {
    const char* name;
    ImageShape shape;
    long long bytes;  // 0: refused (null pixel memory)
};

// A shape lists width, height, components, channel type, layers, kind and levels. Sides halve per
// level but not below 1, so 4 x 2 gives 8 + 2 + 1 pixels and a fourth level is refused. A volume's
// depth halves too: 3 slices become 1. The last two shapes need 2^34 and 9 * 2^28 bytes, more than
// a signed 32-bit size holds.
const ShapeCase shapeCases[] = {
    {"Float2D", {4, 2, 3, ChannelType::f32, 1, LayerKind::single, 1}, 4 * 2 * 3 * 4},
    {"Short2DChain", {4, 2, 4, ChannelType::u16, 1, LayerKind::single, 3},
     (8 + 2 + 1) * 4 * 2},
    {"HalfArray", {2, 2, 2, ChannelType::f16, 5, LayerKind::array, 1}, 4 * 2 * 2 * 5},
    {"CubeMapWithLevels", {4, 4, 1, ChannelType::u8, 6, LayerKind::cubeMap, 3},
     (16 + 4 + 1) * 6},
    {"CubeArray", {1, 1, 4, ChannelType::u8, 12, LayerKind::cubeArray, 1}, 48},
    {"VolumeDepthHalves", {2, 2, 1, ChannelType::f32, 3, LayerKind::volume, 2},
     (4 * 3 + 1 * 1) * 4},
    {"SingleOfTwoLayers", {2, 2, 1, ChannelType::u8, 2, LayerKind::single, 1}, 0},
    {"CubeOfFiveFaces", {2, 2, 1, ChannelType::u8, 5, LayerKind::cubeMap, 1}, 0},
    {"CubeArrayOfSevenFaces", {2, 2, 1, ChannelType::u8, 7, LayerKind::cubeArray, 1}, 0},
    {"LevelsPastTheChain", {4, 2, 1, ChannelType::u8, 1, LayerKind::single, 4}, 0},
    {"FiveComponents", {2, 2, 5, ChannelType::u8, 1, LayerKind::single, 1}, 0},
    {"NoLayers", {2, 2, 1, ChannelType::u8, 0, LayerKind::array, 1}, 0},
    {"BytesPast31Bits", {32768, 32768, 4, ChannelType::f32, 1, LayerKind::single, 1}, 0},
    {"LayersPast31Bits", {8192, 8192, 4, ChannelType::u8, 9, LayerKind::array, 1}, 0},
};

class ImageShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ImageShapeTest, HoldsEveryLevelAndLayerOrNothing)
{
    const ShapeCase& c = GetParam();
    Texture image(c.shape, true);
    // The constructor returns normally for a refused shape, so null memory and size 0 are what
    // tell the caller.
    if (c.bytes == 0) {
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(image.getDataSize(), 0);
        EXPECT_EQ(image.pixels(0, 0), nullptr);
        return;
    }
    ASSERT_NE(image.getData(), nullptr);
    EXPECT_EQ(image.getDataSize(), c.bytes);
    EXPECT_EQ(image.getLevels(), c.shape.levels);
    EXPECT_EQ(image.getLayers(), c.shape.layers);
    EXPECT_EQ(image.getLayerKind(), c.shape.kind);
    EXPECT_EQ(image.getChannelType(), c.shape.channel);
    // The last layer of the last level ends where the pixel memory ends.
    const int last = c.shape.levels - 1;
    // CubeMapWithLevels: layer 5 of level 2 starts at (16 + 4) * 6 + 5 = 125 and is 1 byte long,
    // which gives 126. The layer count is asked per level because a volume has fewer slices
    // further down.
    EXPECT_EQ(image.layerOffset(last, image.levelLayers(last) - 1) + image.layerBytes(last),
              c.bytes);
    EXPECT_EQ(image.pixels(c.shape.levels, 0), nullptr);
    EXPECT_EQ(image.pixels(0, c.shape.layers), nullptr);
    EXPECT_EQ(image.pixels(0, -1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ImageShapeTest, testing::ValuesIn(shapeCases),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImageShapeTest, LevelsFollowEachOtherWithTheirLayers)
{
    // A layer takes 4 * 2 * 2 * 2 = 32 bytes at level 0 and 2 * 1 * 2 * 2 = 8 at level 1. All
    // three layers of level 0 come before level 1, which therefore starts at 96.
    Texture image(ImageShape{4, 2, 2, ChannelType::u16, 3, LayerKind::array, 2});
    ASSERT_NE(image.getData(), nullptr);
    EXPECT_EQ(image.levelWidth(1), 2);
    EXPECT_EQ(image.levelHeight(1), 1);
    EXPECT_EQ(image.layerBytes(0), 4 * 2 * 2 * 2);
    EXPECT_EQ(image.layerOffset(0, 2), 2 * 32);
    EXPECT_EQ(image.layerOffset(1, 0), 3 * 32);
    EXPECT_EQ(image.layerOffset(1, 1), 3 * 32 + 8);
}

TEST(ImageShapeTest, FormatAndTypeFollowTheChannels)
{
    // With one component the channel type decides the format: float gives luminance, 8-bit gives
    // alpha.
    EXPECT_EQ(Texture(ImageShape{1, 1, 1, ChannelType::f32}).getFormat(),
              static_cast<GLenum>(GL_LUMINANCE));
    EXPECT_EQ(Texture(ImageShape{1, 1, 1, ChannelType::u8}).getFormat(),
              static_cast<GLenum>(GL_ALPHA));
    EXPECT_EQ(Texture(ImageShape{1, 1, 3, ChannelType::f16}).getPixelType(),
              static_cast<GLenum>(GL_HALF_FLOAT));
    EXPECT_EQ(Texture(ImageShape{1, 1, 4, ChannelType::u16}).getPixelType(),
              static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(Texture(2, 2, 3).getPixelType(), static_cast<GLenum>(GL_UNSIGNED_BYTE));
}

TEST(ImageShapeTest, PutLineLeavesWideImagesAlone)
{
    Texture image(ImageShape{2, 1, 4, ChannelType::u16}, true);
    // All bits are set so that any byte putLine wrote would differ from the zeros expected below.
    const unsigned int row[2] = {0xffffffffu, 0xffffffffu};
    image.putLine(0, row);
    for (long long i = 0; i < image.getDataSize(); i++)
        ASSERT_EQ(image.getData()[i], 0);
}

struct HalfCase {
    const char* name;
    unsigned short half;
    float value;
};

// Each value is exactly representable as a half, so both directions can be compared for equality.
// 0x3555 has exponent 13 and fraction 341: 2^(13 - 15) * (1 + 341 / 1024) = 0.333251953125.
const HalfCase halfCases[] = {
    {"Zero", 0x0000, 0.0f},
    {"One", 0x3c00, 1.0f},
    {"MinusTwo", 0xc000, -2.0f},
    {"Largest", 0x7bff, 65504.0f},
    {"SmallestNormal", 0x0400, 6.103515625e-05f},
    {"SmallestSubnormal", 0x0001, 5.9604644775390625e-08f},
    {"LargestSubnormal", 0x03ff, 6.097555160522461e-05f},
    {"OneThird", 0x3555, 0.333251953125f},
    {"Infinity", 0x7c00, std::numeric_limits<float>::infinity()},
};

class HalfFloatTest : public testing::TestWithParam<HalfCase> {};

TEST_P(HalfFloatTest, ConvertsBothWays)
{
    const HalfCase& c = GetParam();
    EXPECT_EQ(vitrel::halfToFloat(c.half), c.value);
    EXPECT_EQ(vitrel::floatToHalf(c.value), c.half);
}

INSTANTIATE_TEST_SUITE_P(Values, HalfFloatTest, testing::ValuesIn(halfCases),
                         [](const testing::TestParamInfo<HalfCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HalfFloatTest, RoundsToNearestEvenAndOverflowsToInfinity)
{
    // Halves just above 1 are 1/1024 apart, so 1/2048 falls midway between 0x3c00 and 0x3c01, and
    // 3/2048 between 0x3c01 and 0x3c02.
    EXPECT_EQ(vitrel::floatToHalf(1.0f + 1.0f / 2048), 0x3c00);        // halfway, even below
    EXPECT_EQ(vitrel::floatToHalf(1.0f + 3.0f / 2048), 0x3c02);        // halfway, even above
    EXPECT_EQ(vitrel::floatToHalf(65520.0f), 0x7c00);                  // rounds past the largest
    EXPECT_EQ(vitrel::floatToHalf(1e-9f), 0x0000);
    // NaN compares unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(vitrel::halfToFloat(vitrel::floatToHalf(std::nanf("")))));
}

} // namespace
