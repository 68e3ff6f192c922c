#include "files/Data.h"
#include "support/TempDir.h"
#include "texture/GeneratedTextures.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"
#include "support/GlTestContext.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vitrel;

namespace {

using Texel = std::vector<int>;

// Decodes the test format "vraw": width and height as 16-bit little-endian numbers, the
// component count, a compressed flag, then the pixel bytes. It lets the creators be tested
// on images of any shape without depending on a real image format.
class RawLoader : public TextureLoader {
public:
    Texture* load(Data& data) override
    {
        unsigned char* header = data.getPtrAt(0);
        if (data.getLength() < 6)
            return nullptr;
        int width = header[0] | header[1] << 8;
        int height = header[2] | header[3] << 8;
        int components = header[4];
        if (header[5])
            return new CompressedTexture(width, height, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1,
                                         16 * ((width + 3) / 4) * ((height + 3) / 4));
        Texture* image = new Texture(width, height, components);
        size_t size = static_cast<size_t>(width) * height * components;
        if (!image->getData() || static_cast<size_t>(data.getLength() - 6) < size) {
            delete image;
            return nullptr;
        }
        std::copy(header + 6, header + 6 + size, image->getData());
        return image;
    }
};

// Writes a "vraw" file into dir and returns its path.
std::string writeRaw(const test::TempDir& dir, const std::string& name, int width, int height,
                     int components, const std::vector<unsigned char>& pixels,
                     bool compressed = false)
{
    static RawLoader loader;
    static bool registered = registerLoader("vraw", &loader);
    EXPECT_TRUE(registered);
    std::string bytes;
    for (int value : {width & 0xFF, width >> 8, height & 0xFF, height >> 8, components,
                      compressed ? 1 : 0})
        bytes += static_cast<char>(value);
    bytes.append(pixels.begin(), pixels.end());
    return dir.write(name + ".vraw", bytes);
}

// Reads level 0 ... of a bound texture target as texels of the given format.
std::vector<Texel> readLevel(GLenum target, int level, GLenum format, int components)
{
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * components);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<Texel> texels;
    for (size_t i = 0; i < bytes.size(); i += components)
        texels.emplace_back(bytes.begin() + i, bytes.begin() + i + components);
    return texels;
}

// Returns the width and height of every specified level of a bound 2D-style target.
std::vector<std::pair<int, int>> levelSizes(GLenum target)
{
    std::vector<std::pair<int, int>> sizes;
    for (int level = 0; level < 16; level++) {
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
        if (width == 0)
            break;
        sizes.emplace_back(width, height);
    }
    return sizes;
}

GLint getTexParameter(GLenum target, GLenum name)
{
    GLint value = 0;
    glGetTexParameteriv(target, name, &value);
    return value;
}

GLint getInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Expects the bound 2D texture to be name, set up as a normal map.
void expectNormalMapTexture(GLuint name, bool mipmap)
{
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));
    EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER),
              mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

} // namespace

TEST(GeneratedTexturesGlTest, NormalizationCubeMapFacesHoldTheirDirections)
{
    VITREL_COMPAT_ONLY();
    struct Case {
        int size;
        bool mipmap;
        Texel faces[6];  // texel (0, 0) of +X, -X, +Y, -Y, +Z, -Z
        int levels;
    };
    const Case cases[] = {
        {1, false,
         {{255, 128, 128}, {1, 128, 128}, {128, 255, 128}, {128, 1, 128}, {128, 128, 255},
          {128, 128, 1}},
         1},
        {2, true,
         {{231, 179, 179}, {24, 179, 76}, {76, 231, 76}, {76, 24, 179}, {76, 179, 231},
          {179, 179, 24}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        GLuint name = createNormalizationCubeMap(c.size, c.mipmap);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB), GL_FALSE);
        EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(name));
        EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 1);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            EXPECT_EQ(getTexParameter(GL_TEXTURE_CUBE_MAP_ARB, wrap), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(getTexParameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER),
                  c.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(getTexParameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        for (int face = 0; face < 6; face++) {
            GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face;
            std::vector<Texel> texels = readLevel(target, 0, GL_RGB, 3);
            ASSERT_EQ(texels.size(), static_cast<size_t>(c.size * c.size)) << "face " << face;
            EXPECT_EQ(texels[0], c.faces[face]) << "face " << face;
            EXPECT_EQ(static_cast<int>(levelSizes(target).size()), c.levels) << "face " << face;
        }
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GeneratedTexturesGlTest, NormalizationCubeMapOfNoSizeMakesNoTexture)
{
    VITREL_COMPAT_ONLY();
    GLuint before = 0;
    glGenTextures(1, &before);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, before);
    EXPECT_EQ(createNormalizationCubeMap(0, false), 0u);
    EXPECT_EQ(createNormalizationCubeMap(-4, true), 0u);
    EXPECT_EQ(createNormalizationCubeMap(1 << 20, false), 0u);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(before));
    glDeleteTextures(1, &before);
}

TEST(GeneratedTexturesGlTest, UploadNormalMapSpecifiesEveryLevel)
{
    VITREL_COMPAT_ONLY();
    using Sizes = std::vector<std::pair<int, int>>;
    struct Case {
        int width, height;
        bool mipmap;
        Sizes levels;
    };
    const Case cases[] = {
        {256, 256, true,
         {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {256, 64, true,
         {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {256, 256, false, {{256, 256}}},
        {5, 3, true, {{5, 3}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> heights(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < heights.size(); i++)
            heights[i] = static_cast<unsigned char>(i * 37 % 251);
        std::unique_ptr<Texture> image(makeNormalMap(heights.data(), c.width, c.height, 4.0f));
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        uploadNormalMap(GL_TEXTURE_2D, c.mipmap, image.get());
        EXPECT_EQ(levelSizes(GL_TEXTURE_2D), c.levels);
        EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 1);
        GLint internalFormat = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        EXPECT_EQ(internalFormat, GL_RGBA8);

        // The image stays the caller's and unchanged; level 1 is its averaged normals.
        std::vector<Texel> level0 = readLevel(GL_TEXTURE_2D, 0, GL_RGBA, 4);
        for (size_t i = 0; i < level0.size(); i++)
            ASSERT_EQ(level0[i], Texel(image->getData() + i * 4, image->getData() + i * 4 + 4));
        if (c.mipmap) {
            std::unique_ptr<Texture> next(
                downsampleNormalMap(image.get(), c.levels[1].first, c.levels[1].second));
            std::vector<Texel> level1 = readLevel(GL_TEXTURE_2D, 1, GL_RGBA, 4);
            ASSERT_EQ(level1.size(), static_cast<size_t>(next->getWidth() * next->getHeight()));
            for (size_t i = 0; i < level1.size(); i++)
                ASSERT_EQ(level1[i], Texel(next->getData() + i * 4, next->getData() + i * 4 + 4));
        }
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GeneratedTexturesGlTest, UploadNormalMapIgnoresImagesWithoutPixels)
{
    VITREL_COMPAT_ONLY();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    std::unique_ptr<Texture> empty(new Texture());
    std::unique_ptr<Texture> compressed(
        new CompressedTexture(4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 16));
    uploadNormalMap(GL_TEXTURE_2D, true, nullptr);
    uploadNormalMap(GL_TEXTURE_2D, true, empty.get());
    uploadNormalMap(GL_TEXTURE_2D, true, compressed.get());
    EXPECT_TRUE(levelSizes(GL_TEXTURE_2D).empty());
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GeneratedTexturesGlTest, CreateNormalMapWidensImagesForMipmaps)
{
    VITREL_COMPAT_ONLY();
    test::TempDir dir;
    struct Case {
        const char* name;
        int components;
        std::vector<unsigned char> pixels;  // 2 by 1
        bool mipmap;
        std::vector<Texel> level0;          // read back as RGBA
    };
    const Case cases[] = {
        {"rgb with mipmaps", 3, {10, 20, 30, 40, 50, 60}, true,
         {{10, 20, 30, 255}, {40, 50, 60, 255}}},
        {"rgb without", 3, {10, 20, 30, 40, 50, 60}, false,
         {{10, 20, 30, 255}, {40, 50, 60, 255}}},
        // An alpha image reaches the GL as (0, 0, 0, alpha) with or without mipmaps.
        {"alpha with mipmaps", 1, {70, 80}, true, {{0, 0, 0, 70}, {0, 0, 0, 80}}},
        {"alpha without", 1, {70, 80}, false, {{0, 0, 0, 70}, {0, 0, 0, 80}}},
        {"rgba with mipmaps", 4, {1, 2, 3, 4, 5, 6, 7, 8}, true, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeRaw(dir, c.name, 2, 1, c.components, c.pixels);
        GLuint name = createNormalMap(c.mipmap, path.c_str());
        ASSERT_NE(name, 0u);
        expectNormalMapTexture(name, c.mipmap);
        EXPECT_EQ(readLevel(GL_TEXTURE_2D, 0, GL_RGBA, 4), c.level0);
        EXPECT_EQ(levelSizes(GL_TEXTURE_2D).size(), c.mipmap ? 2u : 1u);
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GeneratedTexturesGlTest, CreatorsBuildNormalMapsFromHeights)
{
    VITREL_COMPAT_ONLY();
    test::TempDir dir;
    // The same heights (0, 255) as a byte, as grey, and as colour whose alpha is ignored.
    struct Source {
        const char* name;
        int components;
        std::vector<unsigned char> pixels;
    };
    const Source sources[] = {
        {"alpha", 1, {0, 255}},
        {"rgb", 3, {0, 0, 0, 255, 255, 255}},
        {"rgba", 4, {0, 1, 1, 9, 255, 255, 255, 0}},
    };
    for (const Source& s : sources) {
        for (bool mipmap : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (mipmap ? " with mipmaps" : ""));
            std::string path = writeRaw(dir, s.name, 2, 1, s.components, s.pixels);

            GLuint name = createNormalMapFromHeightMap(mipmap, path.c_str(), 1.0f);
            ASSERT_NE(name, 0u);
            expectNormalMapTexture(name, mipmap);
            EXPECT_EQ(readLevel(GL_TEXTURE_2D, 0, GL_RGBA, 4),
                      (std::vector<Texel>{{128, 217, 217, 255}, {128, 38, 217, 255}}));
            EXPECT_EQ(levelSizes(GL_TEXTURE_2D).size(), mipmap ? 2u : 1u);
            glDeleteTextures(1, &name);

            name = createNormalHeightMapFromHeightMap(mipmap, path.c_str(), 1.0f);
            ASSERT_NE(name, 0u);
            expectNormalMapTexture(name, mipmap);
            EXPECT_EQ(readLevel(GL_TEXTURE_2D, 0, GL_RGBA, 4),
                      (std::vector<Texel>{{128, 217, 217, 0}, {128, 38, 217, 255}}));
            EXPECT_EQ(getTexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), mipmap ? 1 : 0);
            EXPECT_EQ(levelSizes(GL_TEXTURE_2D).size(), mipmap ? 2u : 1u);
            glDeleteTextures(1, &name);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GeneratedTexturesGlTest, CreatorsRefuseWhatTheyCannotUse)
{
    VITREL_COMPAT_ONLY();
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", dir.path() + "/missing.vraw"},
        {"compressed", writeRaw(dir, "compressed", 4, 4, 4, {}, true)},
        {"two components", writeRaw(dir, "two", 2, 1, 2, {1, 2, 3, 4})},
        {"undecodable", writeRaw(dir, "short", 2, 2, 3, {1, 2})},
    };
    GLuint before = 0;
    glGenTextures(1, &before);
    glBindTexture(GL_TEXTURE_2D, before);
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool mipmap : {false, true}) {
            EXPECT_EQ(createNormalMap(mipmap, c.path.c_str()), 0u);
            EXPECT_EQ(createNormalMapFromHeightMap(mipmap, c.path.c_str(), 1.0f), 0u);
            EXPECT_EQ(createNormalHeightMapFromHeightMap(mipmap, c.path.c_str(), 1.0f), 0u);
        }
    }
    EXPECT_EQ(createNormalMap(true, nullptr), 0u);
    EXPECT_EQ(createNormalMapFromHeightMap(true, nullptr, 1.0f), 0u);
    EXPECT_EQ(createNormalHeightMapFromHeightMap(true, nullptr, 1.0f), 0u);
    std::string printed = testing::internal::GetCapturedStderr();
    // Only the registry speaks: once per creator call for each file it could not load.
    EXPECT_NE(printed.find("Cannot load \"" + cases[0].path + "\"\n"), std::string::npos);
    // The decoder refused the undecodable file: its reason names the file.
    EXPECT_NE(printed.find(cases[3].path + ": "), std::string::npos);
    EXPECT_EQ(printed.find(cases[1].path), std::string::npos);
    EXPECT_EQ(printed.find(cases[2].path), std::string::npos);
    // No texture was made: the binding is untouched.
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(before));
    glDeleteTextures(1, &before);
}
