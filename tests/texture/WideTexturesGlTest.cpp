// Images of 16-bit and float channels, arrays, cube maps, cube-map arrays and volumes, sent
// whole by Texture::upload and sampled back through a draw in whichever kind of context this
// run has (support/TexelProbe.h). The debug output fails a case on any GL error.

#include "core/Error.h"
#include "ext/ContextInfo.h"
#include "texture/Texture.h"
#include "texture/TextureCreation.h"
#include "texture/uploads/TexelUpload.h"
#include "support/TempDir.h"
#include "support/TexelProbe.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using vitrel::ChannelType;
using vitrel::ImageShape;
using vitrel::LayerKind;
using vitrel::Texture;
using vitrel::test::TexelProbe;

namespace {

using Bytes = std::vector<unsigned char>;

// The value of channel c of every texel of one layer of one level: distinct per layer, level
// and channel, all inside [0, 1].
float valueOf(int level, int layer, int c)
{
    // fill() writes these values and expectedTexel() predicts them, so both must keep using this
    // one formula. fmod wraps sums past 1: level 0, layer 5, channel 3 gives 0.1 + 0.65 + 0.63 =
    // 1.38, which becomes 0.38. New steps must keep neighbouring layers further apart than the
    // tolerance in expectEvery, or a mix-up would go unseen.
    return std::fmod(0.1f + 0.13f * layer + 0.21f * c + 0.37f * level, 1.0f);
}

// Fills every level and layer of the image with valueOf in its channel type.
void fill(Texture& image)
{
    const int n = image.getNumComponents();
    // The layer count is asked for each level because a volume loses slices on the way down, while
    // arrays and cube maps keep theirs.
    for (int level = 0; level < image.getLevels(); level++) {
        for (int layer = 0; layer < image.levelLayers(level); layer++) {
            unsigned char* at = image.pixels(level, layer);
            // Works back from bytes to texels: a 4 x 4 layer of four 16-bit channels is 128 bytes,
            // and 128 / 4 / 2 = 16. This counts on rows without padding.
            const long long texels = image.layerBytes(level) / n /
                                     vitrel::channelBytes(image.getChannelType());
            for (long long t = 0; t < texels; t++) {
                for (int c = 0; c < n; c++, at += vitrel::channelBytes(image.getChannelType())) {
                    float v = valueOf(level, layer, c);
                    switch (image.getChannelType()) {
                    // Adding 0.5 before the cast rounds to nearest instead of truncating: 0.23 x
                    // 255 = 58.65 is stored as 59.
                    case ChannelType::u8: *at = static_cast<unsigned char>(v * 255 + 0.5f); break;
                    case ChannelType::u16: {
                        unsigned short s = static_cast<unsigned short>(v * 65535 + 0.5f);
                        // Copied bytewise because a byte pointer does not promise the alignment of
                        // the wider type. The value lands in the host's byte order.
                        std::memcpy(at, &s, 2);
                        break;
                    }
                    case ChannelType::f16: {
                        unsigned short h = vitrel::floatToHalf(v);
                        std::memcpy(at, &h, 2);
                        break;
                    }
                    case ChannelType::f32: std::memcpy(at, &v, 4); break;
                    }
                }
            }
        }
    }
}

// What the probe reads for a texel of the layer and level: grey images as (v, v, v, 1),
// RGB with alpha 1.
Bytes expectedTexel(int components, int level, int layer)
{
    // The same rounding as the u8 case of fill(), used for every channel type because the probe's
    // bytes are compared at 8 bits whatever the image stored.
    auto byte = [](float v) { return static_cast<unsigned char>(v * 255 + 0.5f); };
    float r = valueOf(level, layer, 0);
    switch (components) {
    case 1: return {byte(r), byte(r), byte(r), 255};
    // With two components the second channel is alpha, not green, so it lands in the fourth byte.
    case 2: return {byte(r), byte(r), byte(r), byte(valueOf(level, layer, 1))};
    case 3: return {byte(r), byte(valueOf(level, layer, 1)), byte(valueOf(level, layer, 2)), 255};
    default:
        return {byte(r), byte(valueOf(level, layer, 1)), byte(valueOf(level, layer, 2)),
                byte(valueOf(level, layer, 3))};
    }
}

// Expects every texel of what the probe read equal, within tolerance, to one texel.
void expectEvery(const Bytes& got, const Bytes& texel, const std::string& where)
{
    // An empty readback would pass the loop without a single comparison. The ASSERT leaves only
    // this helper; the calling test carries on.
    ASSERT_FALSE(got.empty()) << where;
    for (size_t i = 0; i < got.size(); i++) {
        // The expected texel repeats every four bytes. Two steps of slack absorb rounding in half
        // floats, in packed formats and in the draw.
        if (std::abs(int(got[i]) - int(texel[i % 4])) > 2) {
            ADD_FAILURE() << where << ": byte " << i << " is " << int(got[i]) << ", expected "
                          << int(texel[i % 4]);
            // Stops at the first wrong byte, so a bad layer gives one failure and not one per
            // byte.
            return;
        }
    }
}

// One image to upload and sample back. The shape lists its size, component count, channel type,
// layers, layer kind and levels; trailing entries left out take the defaults of ImageShape.
struct WideCase {
    const char* name;
    ImageShape shape;
    GLenum target;
    GLint preferred;  // the internal format asked for, or 0
};

// For the cube kinds, layers counts faces: 6 is one cube, 12 is two. For a volume it is the depth
// of the top level, so 4 slices over 3 levels become 4, 2 and 1.
const WideCase wideCases[] = {
    {"Rgba16", {4, 4, 4, ChannelType::u16}, GL_TEXTURE_2D, 0},
    {"Grey16", {4, 2, 1, ChannelType::u16}, GL_TEXTURE_2D, 0},
    {"GreyAlphaHalf", {4, 4, 2, ChannelType::f16}, GL_TEXTURE_2D, 0},
    {"RgbFloat", {2, 4, 3, ChannelType::f32}, GL_TEXTURE_2D, 0},
    {"RgbaHalfWithLevels", {4, 4, 4, ChannelType::f16, 1, LayerKind::single, 3}, GL_TEXTURE_2D, 0},
    {"RgbFloatAsPackedFloat", {4, 4, 3, ChannelType::f32}, GL_TEXTURE_2D, GL_R11F_G11F_B10F},
    {"RgbFloatAsSharedExponent", {4, 4, 3, ChannelType::f32}, GL_TEXTURE_2D, GL_RGB9_E5},
    {"ByteArray", {4, 4, 4, ChannelType::u8, 3, LayerKind::array}, GL_TEXTURE_2D_ARRAY, 0},
    {"FloatArrayWithLevels", {4, 4, 4, ChannelType::f32, 2, LayerKind::array, 2},
     GL_TEXTURE_2D_ARRAY, 0},
    {"ShortVolume", {4, 4, 3, ChannelType::u16, 4, LayerKind::volume}, GL_TEXTURE_3D, 0},
    {"HalfVolumeWithLevels", {4, 4, 4, ChannelType::f16, 4, LayerKind::volume, 3}, GL_TEXTURE_3D,
     0},
    {"HalfCubeMap", {2, 2, 4, ChannelType::f16, 6, LayerKind::cubeMap, 2}, GL_TEXTURE_CUBE_MAP, 0},
    {"ByteCubeArray", {2, 2, 4, ChannelType::u8, 12, LayerKind::cubeArray}, GL_TEXTURE_CUBE_MAP_ARRAY,
     0},
};

// The probe is a member, so it is built before SetUp runs, and a GL error left by building it is
// drained there together with those of earlier tests. A GL context has to be current by then.
class WideTexturesGlTest : public testing::TestWithParam<WideCase> {
protected:
    void SetUp() override
    {
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Runs after a failed ASSERT or a skip too, which is why the texture name is kept in the
    // fixture. It is still 0 if nothing was generated.
    void TearDown() override
    {
        if (name)
            glDeleteTextures(1, &name);
    }

    GLuint name = 0;
    TexelProbe probe;
};

TEST_P(WideTexturesGlTest, EveryLayerAndLevelSamplesAsGiven)
{
    const WideCase& c = GetParam();
    // Tested before anything is created, so a kind the context lacks counts as skipped and not as
    // a GL failure.
    if (!vitrel::offersTarget(c.target))
        GTEST_SKIP() << "this context has no textures of target " << c.target;
    Texture image(c.shape);
    ASSERT_NE(image.getData(), nullptr);
    fill(image);
    // Set before upload so that the request can take effect; 0 states no preference.
    image.setInternalFormat(c.preferred);
    glGenTextures(1, &name);
    glBindTexture(c.target, name);
    // Nearest filtering returns stored texels, not blends. With one level a mipmap filter could
    // leave the texture incomplete, while with several levels the filter must be a mipmap one for
    // the lod to select a level.
    glTexParameteri(c.target, GL_TEXTURE_MIN_FILTER,
                    c.shape.levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(c.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ASSERT_TRUE(image.upload(c.target, c.shape.levels > 1)) << vitrel::lastError();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Packed formats keep fewer bits: their texels are compared to the nearest 8-bit step
    // all the same, which both hold at these values.
    const int n = c.shape.numComponents;
    for (int level = 0; level < c.shape.levels; level++) {
        const int w = image.levelWidth(level);
        const int h = image.levelHeight(level);
        const float lod = static_cast<float>(level);
        switch (c.target) {
        case GL_TEXTURE_2D:
            expectEvery(probe.sample(GL_TEXTURE_2D, name, w, h, lod),
                        expectedTexel(n, level, 0), "level " + std::to_string(level));
            break;
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_3D:
            // The level's own layer count goes to the probe with the index: level 1 of a 4-slice
            // volume has 2 slices, not 4.
            for (int layer = 0; layer < image.levelLayers(level); layer++)
                expectEvery(probe.sampleLayer(c.target, name, w, h, layer,
                                              image.levelLayers(level), lod),
                            expectedTexel(n, level, layer),
                            "level " + std::to_string(level) + ", layer " + std::to_string(layer));
            break;
        default: {
            const bool cubeArray = c.target == GL_TEXTURE_CUBE_MAP_ARRAY;
            // Six layers make a cube, so a plain cube map runs this loop once.
            for (int cube = 0; cube < c.shape.layers / 6; cube++) {
                Bytes faces = cubeArray ? probe.sampleCubeArrayFaces(name, cube, lod)
                                        : probe.sampleFaces(name, lod);
                // Six faces of one RGBA texel each. This has to be an ASSERT, since the ranges
                // below reach up to byte 24.
                ASSERT_EQ(faces.size(), 24u) << probe.failure();
                // Faces are numbered cube by cube, as fill() numbered the layers: cube 1, face 2
                // is layer 8.
                for (int face = 0; face < 6; face++)
                    expectEvery(Bytes(faces.begin() + face * 4, faces.begin() + face * 4 + 4),
                                expectedTexel(n, level, cube * 6 + face),
                                "level " + std::to_string(level) + ", cube " +
                                    std::to_string(cube) + ", face " + std::to_string(face));
            }
        }
        }
    }
    // Catches errors raised by the sampling itself, after the check that followed the upload.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Names each case after its table entry. GoogleTest needs these names to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Images, WideTexturesGlTest, testing::ValuesIn(wideCases),
                         [](const testing::TestParamInfo<WideCase>& info) {
                             return std::string(info.param.name);
                         });

// The internal format chosen is the one of the channels, not an 8-bit one.
TEST(WideFormatGlTest, ChannelsChooseTheirSizedFormats)
{
    const bool modern = vitrel::currentContextInfo().modern();
    const bool es = vitrel::currentContextInfo().es;
    EXPECT_EQ(vitrel::chooseInternalFormat(4, GL_RGBA, GL_HALF_FLOAT, 0).internal, GL_RGBA16F);
    EXPECT_EQ(vitrel::chooseInternalFormat(3, GL_RGB, GL_FLOAT, GL_R11F_G11F_B10F).internal,
              GL_R11F_G11F_B10F);
    // Luminance formats are gone from modern contexts, so a single grey channel is expected in a
    // red format there.
    EXPECT_EQ(vitrel::chooseInternalFormat(1, GL_LUMINANCE, GL_HALF_FLOAT, 0).internal,
              modern ? GL_R16F : GL_LUMINANCE16F_ARB);
    // The 32-bit RGB format is expected outside ES only; what ES chooses is left open.
    if (!es)
        EXPECT_EQ(vitrel::chooseInternalFormat(3, GL_RGB, GL_FLOAT, 0).internal, GL_RGB32F);
    // A format the call cannot hold for the count is refused.
    EXPECT_EQ(vitrel::chooseInternalFormat(3, GL_RGBA, GL_FLOAT, 0).internal, 0);
}

// Offers a three-layer array to a plain 2D target. The upload must return false and leave a
// message giving both the layer count and the target, 0x0de1 being GL_TEXTURE_2D.
TEST(WideFormatGlTest, RefusesATargetThatDoesNotFitTheLayers)
{
    Texture image(ImageShape{2, 2, 4, ChannelType::f16, 3, LayerKind::array});
    ASSERT_NE(image.getData(), nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_FALSE(image.upload(GL_TEXTURE_2D, false));
    EXPECT_EQ(std::string(vitrel::lastError()),
              "an image of 3 layers cannot go up to texture target 0x0de1");
    glDeleteTextures(1, &name);
}

} // namespace

namespace {

// Appends the low byte first whatever the host's byte order: 124 becomes 7C 00 00 00.
void putU32(std::string& out, unsigned value)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A DX10 DDS file of 2 x 2 texels of the DXGI format, one level: slices array slices, or a
// volume of that depth.
std::string dx10Dds(unsigned dxgi, unsigned slices, bool volume, const std::string& data)
{
    // Fields are placed by position, so their order matters. The magic and the first seven fields
    // end at byte 32; the resizes then pad with zeros so that the pixel format starts at 76 and
    // the DX10 part at 128. Its five fields put the texels at byte 148.
    std::string file = "DDS ";
    putU32(file, 124);
    putU32(file, 0x1 | 0x2 | 0x4 | 0x1000 | (volume ? 0x800000 : 0));
    putU32(file, 2);  // height
    putU32(file, 2);  // width
    putU32(file, 0);
    // A volume gives its slices here as depth, an array further down as the array size; the place
    // not used holds 0 or 1.
    putU32(file, volume ? slices : 0);
    putU32(file, 1);
    file.resize(76, '\0');
    putU32(file, 32);
    putU32(file, 0x4);
    file += "DX10";
    file.resize(128, '\0');
    putU32(file, dxgi);
    // The resource dimension: 4 is a 3D texture, 3 a 2D one.
    putU32(file, volume ? 4 : 3);
    putU32(file, 0);
    putU32(file, volume ? 1 : slices);
    putU32(file, 0);
    return file + data;
}

// A texel takes 16 bytes, so four of them fill one 2 x 2 slice with 64. The float's bits are
// copied unchanged and putU32 settles their order in the file.
std::string floatTexels(int count, float r, float g, float b, float a)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        for (float v : {r, g, b, a}) {
            unsigned bits;
            std::memcpy(&bits, &v, 4);
            putU32(out, bits);
        }
    }
    return out;
}

} // namespace

// A file's layers become the texture kind they call for, sampled layer by layer.
TEST(WideTexturesFromFilesGlTest, DdsArraysAndVolumesMakeTheirTextures)
{
    vitrel::test::TempDir dir;
    const std::string array = dir.path() + "/array.dds";
    const std::string volume = dir.path() + "/volume.dds";
    // DXGI format 2 is four 32-bit floats, matching floatTexels. Each slice has a colour of its
    // own, so swapped slices would be noticed.
    dir.write("array.dds", dx10Dds(2, 2, false,
                                   floatTexels(4, 0.25f, 0.5f, 0.75f, 1.0f) +
                                       floatTexels(4, 1.0f, 0.0f, 0.5f, 1.0f)));
    dir.write("volume.dds", dx10Dds(2, 2, true,
                                    floatTexels(4, 0.0f, 1.0f, 0.0f, 1.0f) +
                                        floatTexels(4, 0.0f, 0.0f, 1.0f, 1.0f)));
    TexelProbe probe;
    // The file member refers to the path strings above. The layers hold the expected bytes of
    // slices 0 and 1: 0.25 x 255 = 63.75 reads as 64, and 0.75 x 255 = 191.25 as 191.
    struct Case {
        const std::string& file;
        GLenum target;
        Bytes layers[2];
    };
    const Case cases[] = {
        {array, GL_TEXTURE_2D_ARRAY, {{64, 128, 191, 255}, {255, 0, 128, 255}}},
        {volume, GL_TEXTURE_3D, {{0, 255, 0, 255}, {0, 0, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Moves on instead of skipping the test, so the other file is still tried.
        if (!vitrel::offersTarget(c.target))
            continue;
        // Starts at 0, so the comparison below holds only if the call fills it in.
        GLenum target = 0;
        GLuint name = vitrel::createTextureFromFile(true, c.file.c_str(), &target);
        ASSERT_NE(name, 0u) << vitrel::lastError();
        EXPECT_EQ(target, c.target);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Nearest sampling, so that the slices of the volume do not blend.
        glTexParameteri(c.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // These parameters go to whatever is bound to the target, so the test relies on
        // createTextureFromFile leaving its new texture bound.
        glTexParameteri(c.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        for (int layer = 0; layer < 2; layer++)
            expectEvery(probe.sampleLayer(c.target, name, 2, 2, layer, 2), c.layers[layer],
                        "layer " + std::to_string(layer));
        glDeleteTextures(1, &name);
    }
    // A missing file gives name 0. The target argument may be left out.
    EXPECT_EQ(vitrel::createTextureFromFile(false, (dir.path() + "/missing.dds").c_str()), 0u);
}

namespace {

// A KTX 1.1 file of 1 x 1 RGBA8 cube faces (cubes of them when cubes is above 0), face i of
// all the faces holding (40 i, 255 - 40 i, 0, 255).
std::string ktxCubes(unsigned cubes)
{
    std::string file("\xABKTX 11\xBB\r\n\x1A\n", 12);
    // The first word marks the byte order: putU32 writes it as 01 02 03 04, which tells a reader
    // the numbers are little-endian. These 13 words and the 12-byte identifier make a 64-byte
    // header. A cubes value of 0 in the array count means the file is not an array.
    for (unsigned v : {0x04030201u, unsigned(GL_UNSIGNED_BYTE), 1u, unsigned(GL_RGBA),
                       unsigned(GL_RGBA8), unsigned(GL_RGBA), 1u, 1u, 0u, cubes, 6u, 1u, 0u})
        putU32(file, v);
    const unsigned faces = 6 * (cubes ? cubes : 1);
    // Two cubes give 4 x 12 = 48 bytes.
    putU32(file, cubes ? 4 * faces : 4);  // a plain cube map gives one face's size
    for (unsigned i = 0; i < faces; i++) {
        // The remainder keeps each value in a byte and is taken before the subtraction: face 7 has
        // red 280 % 256 = 24 and green 255 - 24 = 231. Over 12 faces the reds differ by at least
        // 16, well past the tolerance of 2, so a swapped face is caught.
        file += static_cast<char>(40 * i % 256);
        file += static_cast<char>(255 - 40 * i % 256);
        file += '\0';
        file += '\xFF';
    }
    return file;
}

} // namespace

// A file holding whole cubes becomes a cube map or a cube-map array, each face sampled.
TEST(WideTexturesFromFilesGlTest, KtxCubesMakeCubeMapsAndCubeArrays)
{
    vitrel::test::TempDir dir;
    TexelProbe probe;
    // 0 asks for a plain cube map, 2 for an array of two cubes.
    for (unsigned cubes : {0u, 2u}) {
        SCOPED_TRACE(cubes);
        const GLenum expected = cubes ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
        if (!vitrel::offersTarget(expected))
            continue;
        const std::string path = dir.write("cubes" + std::to_string(cubes) + ".ktx", ktxCubes(cubes));
        GLenum target = 0;
        GLuint name = vitrel::createTextureFromFile(false, path.c_str(), &target);
        ASSERT_NE(name, 0u) << vitrel::lastError();
        EXPECT_EQ(target, expected);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A plain cube map still has one cube to check although cubes is 0.
        for (unsigned cube = 0; cube < (cubes ? cubes : 1); cube++) {
            Bytes faces = cubes ? probe.sampleCubeArrayFaces(name, static_cast<int>(cube))
                                : probe.sampleFaces(name);
            ASSERT_EQ(faces.size(), 24u) << probe.failure();
            for (unsigned face = 0; face < 6; face++) {
                // The face's index in the whole file, from which ktxCubes made its colour.
                const unsigned i = cube * 6 + face;
                expectEvery(Bytes(faces.begin() + face * 4, faces.begin() + face * 4 + 4),
                            {static_cast<unsigned char>(40 * i % 256),
                             static_cast<unsigned char>(255 - 40 * i % 256), 0, 255},
                            "face " + std::to_string(i));
            }
        }
        glDeleteTextures(1, &name);
    }
}
