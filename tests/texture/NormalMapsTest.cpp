#include "math/Vector3D.h"
#include "texture/NormalMaps.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace vitrel;

namespace {

using Texel = std::vector<int>;

// Returns the bytes of texel (x, y) of an image.
Texel texelAt(const Texture& image, int x, int y)
{
    int n = image.getNumComponents();
    const unsigned char* p = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * n;
    return Texel(p, p + n);
}

// Returns every texel of an image, row by row.
std::vector<Texel> texels(const Texture& image)
{
    std::vector<Texel> all;
    for (int y = 0; y < image.getHeight(); y++)
        for (int x = 0; x < image.getWidth(); x++)
            all.push_back(texelAt(image, x, y));
    return all;
}

// Builds a 4-component image of the given size filled with one texel, then sets the listed
// texels to other values.
std::unique_ptr<Texture> normalImage(int width, int height, Texel fill,
                                     std::vector<std::pair<int, Texel>> others = {})
{
    std::unique_ptr<Texture> image(new Texture(width, height, 4));
    for (int i = 0; i < width * height; i++)
        for (int c = 0; c < 4; c++)
            image->getData()[i * 4 + c] = static_cast<unsigned char>(fill[c]);
    for (auto& [index, value] : others)
        for (int c = 0; c < 4; c++)
            image->getData()[index * 4 + c] = static_cast<unsigned char>(value[c]);
    return image;
}

// Packs a vector as the generated textures do.
Texel pack(const Vector3D& v)
{
    return {static_cast<int>(127.0f * v.x + 128.0f), static_cast<int>(127.0f * v.y + 128.0f),
            static_cast<int>(127.0f * v.z + 128.0f)};
}

} // namespace

TEST(NormalMapsTest, CubeVectorsOfSizeTwoMatchTheirFaces)
{
    // Texel (0, 0) of a 2 by 2 cube map, packed, per face: +X, -X, +Y, -Y, +Z, -Z.
    const Texel expected[6] = {{231, 179, 179}, {24, 179, 76}, {76, 231, 76},
                               {76, 24, 179},   {76, 179, 231}, {179, 179, 24}};
    for (int face = 0; face < 6; face++) {
        Vector3D v;
        getCubeVector(face, 2, 0, 0, v);
        EXPECT_EQ(pack(v), expected[face]) << "face " << face;
    }
}

TEST(NormalMapsTest, CubeVectorsAreUnitAndPointAtTheFaceCentre)
{
    const Vector3D axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; face++) {
        Vector3D v;
        getCubeVector(face, 1, 0, 0, v);
        EXPECT_FLOAT_EQ(v.x, axes[face].x) << "face " << face;
        EXPECT_FLOAT_EQ(v.y, axes[face].y) << "face " << face;
        EXPECT_FLOAT_EQ(v.z, axes[face].z) << "face " << face;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++) {
                getCubeVector(face, 5, x, y, v);
                EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
                // The texel lies on its own face: the face's axis is the largest component.
                float along = v.x * axes[face].x + v.y * axes[face].y + v.z * axes[face].z;
                EXPECT_GE(along, std::fabs(v.x) - 1e-6f);
                EXPECT_GE(along, std::fabs(v.y) - 1e-6f);
                EXPECT_GE(along, std::fabs(v.z) - 1e-6f);
            }
    }
}

TEST(NormalMapsTest, CubeVectorOfABadFaceOrSizeIsZero)
{
    for (auto [face, size] : {std::pair{-1, 4}, {6, 4}, {0, 0}, {2, -3}}) {
        Vector3D v(5, 5, 5);
        getCubeVector(face, size, 0, 0, v);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST(NormalMapsTest, NormalMapsOfKnownHeights)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> heights;
        int width, height;
        float scale;
        std::vector<Texel> normalMap;        // makeNormalMap, row by row
        std::vector<int> heightMapAlphas;    // makeNormalHeightMap's alphas
    };
    const Case cases[] = {
        {"constant, scale 1", std::vector<unsigned char>(12, 77), 4, 3, 1.0f,
         std::vector<Texel>(12, {128, 128, 255, 255}), std::vector<int>(12, 77)},
        {"constant, scale 1000", std::vector<unsigned char>(6, 200), 3, 2, 1000.0f,
         std::vector<Texel>(6, {128, 128, 255, 255}), std::vector<int>(6, 200)},
        // The column difference wraps from the last column to the first and goes, negated,
        // to green.
        {"row 0 255", {0, 255}, 2, 1, 1.0f,
         {{128, 217, 217, 255}, {128, 38, 217, 255}}, {0, 255}},
        // The row difference wraps from the last row to the first and goes to red.
        {"column 0 255", {0, 255}, 1, 2, 1.0f,
         {{38, 128, 217, 255}, {217, 128, 217, 255}}, {0, 255}},
        {"single texel", {9}, 1, 1, 3.0f, {{128, 128, 255, 255}}, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> normals(makeNormalMap(c.heights.data(), c.width, c.height, c.scale));
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->getNumComponents(), 4);
        EXPECT_EQ(normals->getFormat(), static_cast<GLenum>(GL_RGBA));
        EXPECT_EQ(texels(*normals), c.normalMap);

        std::unique_ptr<Texture> withHeights(
            makeNormalHeightMap(c.heights.data(), c.width, c.height, c.scale));
        ASSERT_NE(withHeights, nullptr);
        std::vector<Texel> expected = c.normalMap;
        for (size_t i = 0; i < expected.size(); i++)
            expected[i][3] = c.heightMapAlphas[i];
        EXPECT_EQ(texels(*withHeights), expected);
    }
}

TEST(NormalMapsTest, HeightMapAlphaIsEveryHeightByteItself)
{
    std::vector<unsigned char> heights(256);
    for (int i = 0; i < 256; i++)
        heights[i] = static_cast<unsigned char>(i);
    std::unique_ptr<Texture> map(makeNormalHeightMap(heights.data(), 16, 16, 2.0f));
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(map->getData()[i * 4 + 3], i);
}

TEST(NormalMapsTest, NormalMapsRefuseBadInputAndSurviveWildScales)
{
    const unsigned char heights[4] = {0, 255, 30, 90};
    EXPECT_EQ(makeNormalMap(nullptr, 2, 2, 1.0f), nullptr);
    EXPECT_EQ(makeNormalMap(heights, 0, 2, 1.0f), nullptr);
    EXPECT_EQ(makeNormalHeightMap(heights, 2, -1, 1.0f), nullptr);
    EXPECT_EQ(makeNormalHeightMap(heights, 1 << 16, 1 << 16, 1.0f), nullptr);  // too many bytes

    // Infinite or undefined slopes still give bytes, without an overflowing conversion.
    for (float scale : {std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}) {
        std::unique_ptr<Texture> map(makeNormalMap(heights, 2, 2, scale));
        EXPECT_NE(map, nullptr) << scale;
    }
}

TEST(NormalMapsTest, DownsamplingAveragesNormals)
{
    struct Case {
        const char* name;
        std::unique_ptr<Texture> source;
        int width, height;
        std::vector<Texel> expected;
    };
    Case cases[] = {
        // Each byte decodes as byte / 127 - 1, so 128 is slightly positive.
        {"uniform", normalImage(4, 4, {128, 128, 255, 255}), 2, 2,
         std::vector<Texel>(4, {128, 128, 254, 255})},
        // The normals disagree: the average is short, so alpha is low.
        {"x bytes 255 1 255 1", normalImage(2, 2, {255, 128, 128, 255}, {{1, {1, 128, 128, 255}},
                                                                         {3, {1, 128, 128, 255}}}),
         1, 1, {{201, 201, 201, 3}}},
        // A side of 1 repeats its only row, as the 2 by 2 block above.
        {"one row", normalImage(2, 1, {255, 128, 128, 255}, {{1, {1, 128, 128, 255}}}), 1, 1,
         {{201, 201, 201, 3}}},
        // Normals that cancel out (127 and 254 decode exactly as 0 and 1) give (0, 0, 1).
        {"opposite normals", normalImage(2, 1, {127, 127, 254, 255}, {{1, {127, 127, 0, 255}}}),
         1, 1, {{128, 128, 255, 0}}},
        // The last column of an odd side folds into the last texel.
        {"odd 3 by 1", normalImage(3, 1, {128, 128, 255, 255}, {{2, {1, 128, 128, 255}}}), 1, 1,
         {{72, 129, 242, 190}}},
        {"odd 5 by 3", normalImage(5, 3, {128, 128, 255, 255},
                                   {{4, {1, 128, 128, 255}}, {9, {1, 128, 128, 255}},
                                    {14, {1, 128, 128, 255}}}),
         2, 1, {{128, 128, 254, 255}, {72, 129, 242, 190}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> next(downsampleNormalMap(c.source.get(), c.width, c.height));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->getWidth(), c.width);
        EXPECT_EQ(next->getHeight(), c.height);
        EXPECT_EQ(texels(*next), c.expected);
    }
}

TEST(NormalMapsTest, DownsamplingStaysInsideBothImages)
{
    // Sizes that do not halve the source read and write only inside the images (the
    // sanitizer build checks this); a destination as large as the source renormalises each
    // texel on its own.
    std::unique_ptr<Texture> source = normalImage(3, 3, {128, 128, 255, 255}, {{8, {1, 128, 128, 255}}});
    for (auto [width, height] : {std::pair{3, 3}, {7, 5}, {1, 1}, {1, 3}}) {
        std::unique_ptr<Texture> next(downsampleNormalMap(source.get(), width, height));
        ASSERT_NE(next, nullptr) << width << "x" << height;
        EXPECT_EQ(next->getWidth() * next->getHeight(), width * height);
    }
    std::unique_ptr<Texture> same(downsampleNormalMap(source.get(), 3, 3));
    EXPECT_EQ(texelAt(*same, 0, 0), (Texel{128, 128, 254, 255}));
    EXPECT_EQ(texelAt(*same, 2, 2), (Texel{1, 129, 129, 253}));
}

TEST(NormalMapsTest, DownsamplingRefusesWhatItCannotRead)
{
    std::unique_ptr<Texture> rgb(new Texture(4, 4, 3));
    std::unique_ptr<Texture> alpha(new Texture(4, 4, 1));
    std::unique_ptr<Texture> empty(new Texture());
    std::unique_ptr<Texture> compressed(
        new CompressedTexture(4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 64));
    std::unique_ptr<Texture> rgba = normalImage(4, 4, {128, 128, 255, 255});
    EXPECT_EQ(downsampleNormalMap(nullptr, 2, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(rgb.get(), 2, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(alpha.get(), 2, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(empty.get(), 2, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(compressed.get(), 2, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(rgba.get(), 0, 2), nullptr);
    EXPECT_EQ(downsampleNormalMap(rgba.get(), 2, -1), nullptr);
}

TEST(NormalMapsTest, NormalizationFacesHoldThePackedCubeVectors)
{
    const int size = 3;
    for (int face = 0; face < 6; face++) {
        std::vector<unsigned char> rgb(size * size * 3);
        vitrel::fillNormalizationFace(face, size, rgb.data());
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                vitrel::Vector3D v;
                vitrel::getCubeVector(face, size, x, y, v);
                const unsigned char* texel = &rgb[(y * size + x) * 3];
                const float components[3] = {v.x, v.y, v.z};
                for (int c = 0; c < 3; c++)
                    EXPECT_EQ(texel[c], static_cast<unsigned char>(127.0f * components[c] + 128.0f))
                        << "face " << face << " texel " << x << "," << y;
            }
        }
    }
}

TEST(NormalMapsTest, ImagesWidenToRgbaAndGiveTheirHeights)
{
    struct Case {
        int components;
        std::vector<unsigned char> pixel;
        std::vector<unsigned char> rgba;
        unsigned char height;
    } cases[] = {
        {1, {200}, {0, 0, 0, 200}, 200},
        {3, {10, 20, 40}, {10, 20, 40, 255}, 23},
        {4, {30, 60, 91, 7}, {30, 60, 91, 7}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        vitrel::Texture image(1, 1, c.components);
        std::copy(c.pixel.begin(), c.pixel.end(), image.getData());
        std::unique_ptr<unsigned char[]> heights(vitrel::extractHeights(image));
        ASSERT_TRUE(heights);
        EXPECT_EQ(heights[0], c.height);
        if (c.components == 4)
            continue;  // already wide
        std::unique_ptr<vitrel::Texture> wide(vitrel::widenToRgba(image));
        ASSERT_TRUE(wide);
        EXPECT_EQ(std::vector<unsigned char>(wide->getData(), wide->getData() + 4), c.rgba);
    }
}
