#include "texture/Texture.h"

#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "files/Data.h"
#include "texture/decoders/DdsLoader.h"

#include "support/ChildProcess.h"
#include "support/TestPlatform.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using vitrel::CompressedTexture;
using vitrel::Texture;

namespace {

// Fills the image with bytes that differ from their neighbours.
void fill(Texture& image, unsigned int seed = 0)
{
    for (long long i = 0; i < image.getDataSize(); i++)
        image.getData()[i] = static_cast<unsigned char>((i * 29 + seed * 7 + 3) % 251);
}

std::string bytesOf(const Texture& image, long long from = 0, long long count = -1)
{
    if (count < 0)
        count = image.getDataSize() - from;
    return std::string(reinterpret_cast<const char*>(image.getData()) + from,
                       static_cast<size_t>(count));
}

GLint levelValue(GLenum target, int level, GLenum name)
{
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

// Returns the level's texels as bytes of the given format.
std::string readBack(GLenum target, int level, GLenum format, int bytesPerTexel)
{
    GLint width = levelValue(target, level, GL_TEXTURE_WIDTH);
    GLint height = target == GL_TEXTURE_1D ? 1 : levelValue(target, level, GL_TEXTURE_HEIGHT);
    std::string texels(static_cast<size_t>(width) * height * bytesPerTexel, '\0');
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, &texels[0]);
    return texels;
}

// Returns the stored blocks of one compressed level.
std::string readBlocks(GLenum target, int level)
{
    GLint size = levelValue(target, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE);
    std::string blocks(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        vitrel::glGetCompressedTexImageARB(target, level, &blocks[0]);
    return blocks;
}

// Counts the levels the bound texture has, from level 0 upward.
int levelCount(GLenum target)
{
    int count = 0;
    while (count < 32 && levelValue(target, count, GL_TEXTURE_WIDTH) > 0)
        count++;
    return count;
}

// Each test gets fresh texture objects, unpacking and packing without row padding, and a
// clean GL error state.
class TextureGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VITREL_COMPAT_ONLY();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    void TearDown() override
    {
        if (!vitrel::test::compatContext())
            return;
        if (!names.empty())
            glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        glBindTexture(GL_TEXTURE_1D, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    }

    // Creates a texture object and binds it to target.
    void bindNew(GLenum target)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        names.push_back(name);
        glBindTexture(target, name);
    }

    std::vector<GLuint> names;
};

// Empties the compressed-image entry point for its lifetime, as a driver without it leaves it.
struct NoCompressedEntryPoint {
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC saved = vitrel::glCompressedTexImage2DARB;
    NoCompressedEntryPoint() { vitrel::glCompressedTexImage2DARB = nullptr; }
    ~NoCompressedEntryPoint() { vitrel::glCompressedTexImage2DARB = saved; }
};

// One call the compressed upload made.
struct Call {
    int level, width, height, size;
    long long offset;
    bool operator==(const Call& o) const
    {
        return level == o.level && width == o.width && height == o.height && size == o.size &&
               offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << "{level " << c.level << ", " << c.width << " x " << c.height << ", " << c.size
               << " bytes at " << c.offset << "}";
}

std::vector<Call> recorded;
const unsigned char* recordedBase = nullptr;

void APIENTRY recordCall(GLenum, GLint level, GLenum, GLsizei width, GLsizei height, GLint,
                         GLsizei size, const void* data)
{
    recorded.push_back({level, width, height, size,
                        static_cast<const unsigned char*>(data) - recordedBase});
}

// Puts a recorder in place of the compressed-image entry point for its lifetime.
struct RecordingEntryPoint {
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC saved = vitrel::glCompressedTexImage2DARB;
    explicit RecordingEntryPoint(const Texture& image)
    {
        recorded.clear();
        recordedBase = image.getData();
        vitrel::glCompressedTexImage2DARB = recordCall;
    }
    ~RecordingEntryPoint() { vitrel::glCompressedTexImage2DARB = saved; }
};

std::unique_ptr<Texture> loadDds(const std::string& name)
{
    std::string path = std::string(VITREL_TEST_DATA_DIR) + "/dds/" + name;
    vitrel::Data data(path.c_str());
    vitrel::DdsLoader loader;
    return std::unique_ptr<Texture>(loader.load(data));
}

} // namespace

TEST_F(TextureGlTest, UncompressedImagesArriveAsTheyAreHeld)
{
    struct Case {
        const char* name;
        int width, height, components;
        GLenum bindTarget, imageTarget;
        bool mipmap;
    };
    const Case cases[] = {
        {"rgb, odd width", 3, 2, 3, GL_TEXTURE_2D, GL_TEXTURE_2D, false},
        {"rgba", 5, 3, 4, GL_TEXTURE_2D, GL_TEXTURE_2D, false},
        {"alpha", 7, 1, 1, GL_TEXTURE_2D, GL_TEXTURE_2D, false},
        {"rgb with mipmaps", 8, 4, 3, GL_TEXTURE_2D, GL_TEXTURE_2D, true},
        {"alpha with mipmaps", 4, 4, 1, GL_TEXTURE_2D, GL_TEXTURE_2D, true},
        {"cube-map face", 4, 4, 3, GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB,
         false},
        {"cube-map face with mipmaps", 4, 4, 4, GL_TEXTURE_CUBE_MAP_ARB,
         GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bindNew(c.bindTarget);
        Texture image(c.width, c.height, c.components);
        fill(image);
        EXPECT_TRUE(image.upload(c.imageTarget, c.mipmap));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(levelValue(c.imageTarget, 0, GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelValue(c.imageTarget, 0, GL_TEXTURE_HEIGHT), c.height);
        EXPECT_TRUE(readBack(c.imageTarget, 0, image.getFormat(), c.components) ==
                    bytesOf(image));
        if (c.components == 1) {
            // An alpha image: no colour, the values in alpha (luminance would give grey
            // texels of full alpha).
            EXPECT_EQ(levelValue(c.imageTarget, 0, GL_TEXTURE_ALPHA_SIZE), 8);
            EXPECT_EQ(levelValue(c.imageTarget, 0, GL_TEXTURE_LUMINANCE_SIZE), 0);
            std::string rgba = readBack(c.imageTarget, 0, GL_RGBA, 4);
            for (int i = 0; i < c.width * c.height; i++) {
                EXPECT_EQ(rgba.substr(i * 4, 3), std::string(3, '\0'));
                EXPECT_EQ(rgba[i * 4 + 3], static_cast<char>(image.getData()[i]));
            }
        }
    }
}

TEST_F(TextureGlTest, GluBuildsTheWholeChainOfLevels)
{
    struct Case {
        GLenum target;
        int width, height;
        int levels;
    };
    const Case cases[] = {
        {GL_TEXTURE_2D, 8, 4, 4},
        {GL_TEXTURE_2D, 1, 1, 1},
        {GL_TEXTURE_2D, 16, 1, 5},
        {GL_TEXTURE_1D, 64, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        bindNew(c.target);
        Texture image(c.width, c.height, 3);
        fill(image);
        EXPECT_TRUE(image.upload(c.target, true));
        ASSERT_EQ(levelCount(c.target), c.levels);
        int w = c.width;
        int h = c.target == GL_TEXTURE_1D ? 1 : c.height;
        for (int level = 0; level < c.levels; level++) {
            EXPECT_EQ(levelValue(c.target, level, GL_TEXTURE_WIDTH), w) << level;
            if (c.target != GL_TEXTURE_1D) {
                EXPECT_EQ(levelValue(c.target, level, GL_TEXTURE_HEIGHT), h) << level;
            }
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
}

TEST_F(TextureGlTest, OneDimensionalUploadTakesTheFirstRow)
{
    bindNew(GL_TEXTURE_1D);
    Texture image(64, 4, 4);
    fill(image);
    EXPECT_TRUE(image.upload(GL_TEXTURE_1D, false));
    EXPECT_EQ(levelValue(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(levelCount(GL_TEXTURE_1D), 1);
    EXPECT_TRUE(readBack(GL_TEXTURE_1D, 0, GL_RGBA, 4) == bytesOf(image, 0, 64 * 4));
    // The 2D target is left alone.
    EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
}

TEST_F(TextureGlTest, ImagesWithoutPixelMemorySpecifyNothing)
{
    // GLU would read 4 GiB of pixels from a null pointer.
    Texture refused(65536, 65536, 1);
    ASSERT_EQ(refused.getData(), nullptr);
    Texture empty;
    CompressedTexture noBlocks(4, 4, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 0);
    for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D}) {
        for (bool mipmap : {false, true}) {
            SCOPED_TRACE(::testing::Message() << target << " " << mipmap);
            bindNew(target);
            EXPECT_FALSE(refused.upload(target, mipmap));
            EXPECT_FALSE(empty.upload(target, mipmap));
            EXPECT_EQ(levelValue(target, 0, GL_TEXTURE_WIDTH), 0);
        }
    }
    EXPECT_FALSE(noBlocks.upload(GL_TEXTURE_2D, true));
    EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
}

TEST_F(TextureGlTest, CompressedUploadSendsTheLevelsItHolds)
{
    struct Case {
        const char* name;
        int width, height;
        GLenum format;
        int levels, size;
        bool mipmap;
        std::vector<Call> calls;
    };
    const GLenum dxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    const GLenum dxt1a = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    const GLenum dxt3 = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    const GLenum dxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    std::vector<Call> full256 = {
        {0, 256, 256, 32768, 0}, {1, 128, 128, 8192, 32768}, {2, 64, 64, 2048, 40960},
        {3, 32, 32, 512, 43008}, {4, 16, 16, 128, 43520},   {5, 8, 8, 32, 43648},
        {6, 4, 4, 8, 43680},     {7, 2, 2, 8, 43688},       {8, 1, 1, 8, 43696},
    };
    std::vector<Call> ones;
    for (int i = 0; i < 31; i++)
        ones.push_back({i, 1, 1, 8, i * 8LL});
    const Case cases[] = {
        {"256 x 256, nine levels", 256, 256, dxt1, 9, 43704, true, full256},
        {"larger buffer than the levels", 256, 256, dxt1a, 9, 65536, true, full256},
        {"without mipmap only level 0", 256, 256, dxt1, 9, 43704, false, {full256[0]}},
        {"no level count, without mipmap", 8, 8, dxt1, 0, 32, false, {{0, 8, 8, 32, 0}}},
        {"no level count, with mipmap", 8, 8, dxt1, 0, 32, true, {{0, 8, 8, 32, 0}}},
        {"negative level count", 8, 8, dxt1, -2, 32, true, {{0, 8, 8, 32, 0}}},
        // The smaller side stays at 1 while the larger one keeps halving.
        {"non-square dxt3", 8, 2, dxt3, 4, 80, true,
         {{0, 8, 2, 32, 0}, {1, 4, 1, 16, 32}, {2, 2, 1, 16, 48}, {3, 1, 1, 16, 64}}},
        {"5 x 3 dxt5 is 2 x 1 blocks", 5, 3, dxt5, 1, 32, true, {{0, 5, 3, 32, 0}}},
        {"other formats count 16 bytes a block", 4, 4, 0x1234, 1, 16, true, {{0, 4, 4, 16, 0}}},
        // Levels whose bytes are not held are not sent.
        {"bytes for two levels and a half", 8, 8, dxt1, 4, 45, true,
         {{0, 8, 8, 32, 0}, {1, 4, 4, 8, 32}}},
        {"bytes for less than the top level", 8, 8, dxt1, 4, 31, true, {}},
        // No GL takes a level index past 30.
        {"a thousand levels of one block", 1, 1, dxt1, 1000, 8000, true, ones},
        {"the largest level count", 1, 1, dxt1, INT_MAX, 8000, true, ones},
    };
    bindNew(GL_TEXTURE_2D);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedTexture image(c.width, c.height, 4, c.format, c.levels, c.size);
        ASSERT_NE(image.getData(), nullptr);
        RecordingEntryPoint recorder(image);
        EXPECT_TRUE(image.upload(GL_TEXTURE_2D, c.mipmap));
        EXPECT_EQ(recorded, c.calls);
    }
}

TEST_F(TextureGlTest, CompressedLevelsReachTheDriverUnchanged)
{
    struct Case {
        const char* name;
        int width, height;
        GLenum format;
        int levels;
        bool mipmap;
        GLenum bindTarget, imageTarget;
        std::vector<int> sizes;  // of each level the texture ends up with
    };
    const GLenum flat = GL_TEXTURE_2D;
    const GLenum cube = GL_TEXTURE_CUBE_MAP_ARB;
    const Case cases[] = {
        {"dxt1, four levels", 8, 8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, true, flat, flat,
         {32, 8, 8, 8}},
        {"dxt1 with alpha, level 0 only", 8, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, false,
         flat, flat, {32}},
        {"dxt3, non-square", 8, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, true, flat, flat,
         {32, 16, 16, 16}},
        {"dxt5, 5 x 3", 5, 3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, true, flat, flat, {32}},
        {"dxt5 on a cube-map face", 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 3, true, cube,
         GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, {16, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bindNew(c.bindTarget);
        int total = 0;
        for (int size : c.sizes)
            total += size;
        CompressedTexture image(c.width, c.height, 4, c.format, c.levels, total + 16);
        fill(image);
        EXPECT_TRUE(image.upload(c.imageTarget, c.mipmap));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(levelCount(c.imageTarget), static_cast<int>(c.sizes.size()));
        long long offset = 0;
        for (size_t level = 0; level < c.sizes.size(); level++) {
            SCOPED_TRACE(level);
            int i = static_cast<int>(level);
            EXPECT_EQ(levelValue(c.imageTarget, i, GL_TEXTURE_COMPRESSED), GL_TRUE);
            EXPECT_EQ(levelValue(c.imageTarget, i, GL_TEXTURE_INTERNAL_FORMAT),
                      static_cast<GLint>(c.format));
            EXPECT_EQ(levelValue(c.imageTarget, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                      c.sizes[level]);
            EXPECT_TRUE(readBlocks(c.imageTarget, i) == bytesOf(image, offset, c.sizes[level]));
            offset += c.sizes[level];
        }
    }
}

TEST_F(TextureGlTest, DdsFilesWrittenByImageMagickUploadEveryLevel)
{
    // 16 x 8 with five levels; the buffer is larger than the file's levels, which all go.
    struct Case {
        const char* file;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {"gradient-dxt1.dds", {64, 16, 8, 8, 8}},
        {"gradient-dxt5.dds", {128, 32, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Texture> image = loadDds(c.file);
        ASSERT_NE(image, nullptr);
        bindNew(GL_TEXTURE_2D);
        EXPECT_TRUE(image->upload(GL_TEXTURE_2D, true));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(levelCount(GL_TEXTURE_2D), 5);
        long long offset = 0;
        for (int level = 0; level < 5; level++) {
            EXPECT_EQ(levelValue(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                      c.sizes[level]);
            EXPECT_TRUE(readBlocks(GL_TEXTURE_2D, level) ==
                        bytesOf(*image, offset, c.sizes[level]));
            offset += c.sizes[level];
        }
    }
}

TEST_F(TextureGlTest, NoLevelCountAsksTheDriverToGenerateLevels)
{
    struct Case {
        int levels;
        bool mipmap;
        GLint generate;
    };
    const Case cases[] = {
        {0, true, GL_TRUE},
        {-1, true, GL_TRUE},
        {0, false, GL_FALSE},
        {1, true, GL_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.levels << " " << c.mipmap);
        bindNew(GL_TEXTURE_2D);
        CompressedTexture image(8, 8, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, c.levels, 64);
        fill(image);
        EXPECT_TRUE(image.upload(GL_TEXTURE_2D, c.mipmap));
        GLint generate = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
        EXPECT_EQ(generate, c.generate);
        EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 64);
        EXPECT_TRUE(readBlocks(GL_TEXTURE_2D, 0) == bytesOf(image));
    }
}

TEST_F(TextureGlTest, CompressedUploadWithoutTheEntryPointDecodesWhatItKnows)
{
    ASSERT_NE(vitrel::glCompressedTexImage2DARB, nullptr);
    // A format the software decoder reads goes up as texels; one it does not read cannot go
    // up at all, and nothing is called.
    CompressedTexture known(8, 8, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 64);
    fill(known);
    CompressedTexture unknown(8, 8, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 64);
    fill(unknown);
    {
        NoCompressedEntryPoint none;
        bindNew(GL_TEXTURE_2D);
        EXPECT_FALSE(unknown.upload(GL_TEXTURE_2D, true));
        EXPECT_FALSE(unknown.upload(GL_TEXTURE_2D, false));
        EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
        GLint generate = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
        EXPECT_EQ(generate, GL_FALSE);

        bindNew(GL_TEXTURE_2D);
        EXPECT_TRUE(known.upload(GL_TEXTURE_2D, false));
        EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
        std::unique_ptr<Texture> decoded(vitrel::decompressTexture(known));
        ASSERT_NE(decoded, nullptr);
        EXPECT_TRUE(readBack(GL_TEXTURE_2D, 0, GL_RGBA, 4) == bytesOf(*decoded));
    }
    EXPECT_NE(vitrel::glCompressedTexImage2DARB, nullptr);
    // Uncompressed images do not need it.
    NoCompressedEntryPoint none;
    Texture plain(2, 2, 3);
    fill(plain);
    EXPECT_TRUE(plain.upload(GL_TEXTURE_2D, false));
    EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 2);
}

namespace {

// A block format, the extensions the driver needs to take it as it is, and what the software
// decoder's texels go up as otherwise.
struct BlockUpload {
    const char* name;
    GLenum format;
    int blockSize;
    std::vector<const char*> extensions;
    GLenum decodedFormat;
};

const std::vector<BlockUpload>& blockUploads()
{
    static const std::vector<BlockUpload> uploads = {
        {"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, {"GL_EXT_texture_compression_s3tc"}, GL_RGBA8},
        {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, {"GL_EXT_texture_compression_s3tc"},
         GL_RGBA8},
        {"BC1 sRGB", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8,
         {"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_sRGB"}, GL_SRGB8_ALPHA8},
        {"BC3 sRGB", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16,
         {"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_sRGB"}, GL_SRGB8_ALPHA8},
        {"BC4", GL_COMPRESSED_RED_RGTC1, 8, {"GL_ARB_texture_compression_rgtc"}, GL_RGBA8},
        {"BC4 signed", GL_COMPRESSED_SIGNED_RED_RGTC1, 8, {"GL_ARB_texture_compression_rgtc"},
         GL_RGBA8},
        {"BC5", GL_COMPRESSED_RG_RGTC2, 16, {"GL_ARB_texture_compression_rgtc"}, GL_RGBA8},
        {"BC5 signed", GL_COMPRESSED_SIGNED_RG_RGTC2, 16, {"GL_ARB_texture_compression_rgtc"},
         GL_RGBA8},
        {"BC6H", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, 16,
         {"GL_ARB_texture_compression_bptc"}, GL_RGB16F},
        {"BC6H signed", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, 16,
         {"GL_ARB_texture_compression_bptc"}, GL_RGB16F},
        {"BC7", GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, {"GL_ARB_texture_compression_bptc"},
         GL_RGBA8},
        {"BC7 sRGB", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, 16,
         {"GL_ARB_texture_compression_bptc"}, GL_SRGB8_ALPHA8},
    };
    return uploads;
}

// Set in a child process whose driver has been told to hide the block-format extensions.
const char* const expectDecodedVariable = "VITREL_TEST_EXPECT_DECODED";

} // namespace

// Each format goes up as blocks where the driver offers its extensions, and otherwise as the
// software decoder's texels, with every level either way. Run once more in a child process
// whose driver hides the extensions (below).
TEST_F(TextureGlTest, BlockFormatsGoUpAsBlocksOrAsDecodedTexels)
{
    const bool expectDecoded = std::getenv(expectDecodedVariable) != nullptr;
    const bool srgb = vitrel::isExtensionSupported("GL_EXT_texture_sRGB");
    for (const BlockUpload& c : blockUploads()) {
        SCOPED_TRACE(c.name);
        bool direct = true;
        for (const char* extension : c.extensions)
            direct = direct && vitrel::isExtensionSupported(extension);
        if (expectDecoded) {
            EXPECT_FALSE(direct);
        }

        // 8 x 4 pixels with the full chain: 2, 1, 1 and 1 blocks.
        const int size = c.blockSize * 5;
        CompressedTexture image(8, 4, 4, c.format, 4, size);
        fill(image, c.format);
        bindNew(GL_TEXTURE_2D);
        EXPECT_TRUE(image.upload(GL_TEXTURE_2D, true));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(levelCount(GL_TEXTURE_2D), 4);
        GLint internal = levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT);
        if (direct) {
            EXPECT_EQ(internal, static_cast<GLint>(c.format));
            EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
            EXPECT_TRUE(readBlocks(GL_TEXTURE_2D, 0) == bytesOf(image, 0, c.blockSize * 2));
            EXPECT_TRUE(readBlocks(GL_TEXTURE_2D, 3) == bytesOf(image, c.blockSize * 4));
            continue;
        }
        EXPECT_EQ(internal, static_cast<GLint>(c.decodedFormat == GL_SRGB8_ALPHA8 && !srgb
                                                   ? GL_RGBA8
                                                   : c.decodedFormat));
        EXPECT_EQ(levelValue(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), GL_FALSE);
        std::unique_ptr<Texture> decoded(vitrel::decompressTexture(image));
        ASSERT_NE(decoded, nullptr);
        // BC6H's half floats read back clamped to bytes, with alpha 1.
        if (decoded->getChannelType() == vitrel::ChannelType::f16) {
            std::unique_ptr<Texture> bytes(vitrel::eightBitCopy(*decoded));
            ASSERT_NE(bytes, nullptr);
            std::unique_ptr<Texture> rgba(new Texture(8, 4, 4));
            for (int t = 0; t < 32; t++) {
                std::memcpy(rgba->getData() + 4 * t, bytes->getData() + 3 * t, 3);
                rgba->getData()[4 * t + 3] = 255;
            }
            decoded = std::move(rgba);
        }
        EXPECT_TRUE(readBack(GL_TEXTURE_2D, 0, GL_RGBA, 4) == bytesOf(*decoded));
        EXPECT_EQ(levelValue(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH), 1);
    }
}

namespace {

// Runs BlockFormatsGoUpAsBlocksOrAsDecodedTexels again in a child process of this program
// whose driver hides the extensions that override names.
void expectDecodedUnder(const char* override)
{
    vitrel::test::ChildOptions options;
    options.env = {{"MESA_EXTENSION_OVERRIDE", override},
                   {expectDecodedVariable, "1"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    options.timeoutSeconds = 120;
    vitrel::test::ChildResult result = vitrel::test::runChild(
        {vitrel::test::thisProgram(),
         "--gtest_filter=TextureGlTest.BlockFormatsGoUpAsBlocksOrAsDecodedTexels"},
        options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

} // namespace

// Every extension of the table hidden.
TEST_F(TextureGlTest, DriversWithoutTheBlockExtensionsGetDecodedTexels)
{
    if (std::getenv(expectDecodedVariable))
        GTEST_SKIP() << "already the child";
    expectDecodedUnder("-GL_EXT_texture_compression_s3tc -GL_ARB_texture_compression_rgtc "
                       "-GL_ARB_texture_compression_bptc");
}

// Only the sRGB extension hidden as well, so sRGB formats decode to plain RGBA8 while the
// others keep going up as blocks.
TEST_F(TextureGlTest, DriversWithoutSrgbGetPlainDecodedTexels)
{
    if (std::getenv(expectDecodedVariable))
        GTEST_SKIP() << "already the child";
    expectDecodedUnder("-GL_EXT_texture_compression_s3tc -GL_ARB_texture_compression_rgtc "
                       "-GL_ARB_texture_compression_bptc -GL_EXT_texture_sRGB");
}
