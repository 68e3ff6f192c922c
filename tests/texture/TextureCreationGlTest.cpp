#include "texture/TextureCreation.h"

#include "app/Demo.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "files/Data.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"
#include "support/DdsWriter.h"
#include "support/TempDir.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using vitrel::Data;
using vitrel::Texture;
using vitrel::test::TempDir;

namespace {

// A decoder of a test format, so that these cases do not depend on any real image format:
// the file is the text "WIDTH HEIGHT COMPONENTS SEED", and the pixel at column x of row y
// has the bytes SEED + x, SEED + 16 y, SEED + 100 (and 255 for alpha).
class PatternLoader : public vitrel::TextureLoader {
public:
    Texture* load(Data& data) override
    {
        std::string text(reinterpret_cast<const char*>(data.getPtrAt(0)),
                         static_cast<size_t>(data.getLength()));
        int width = 0, height = 0, components = 0, seed = 0;
        if (std::sscanf(text.c_str(), "%d %d %d %d", &width, &height, &components, &seed) != 4)
            return nullptr;
        Texture* image = new Texture(width, height, components);
        std::vector<unsigned int> row(static_cast<size_t>(width));
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                row[x] = pixel(x, y, seed);
            image->putLine(y, row.data());
        }
        return image;
    }

    // The packed pixel of the pattern (red in the lowest byte).
    static unsigned int pixel(int x, int y, int seed)
    {
        unsigned int r = (seed + x) & 0xFF, g = (seed + 16 * y) & 0xFF, b = (seed + 100) & 0xFF;
        return r | g << 8 | b << 16 | 0xFFu << 24;
    }
};

const GLenum faceTargets[6] = {
    GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB,
};

GLint parameter(GLenum target, GLenum name)
{
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

GLint levelWidth(GLenum target, int level)
{
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &value);
    return value;
}

// Counts the levels of target that hold an image, from level 0 down to the first empty one.
int specifiedLevels(GLenum target)
{
    int count = 0;
    while (count < 16 && levelWidth(target, count) > 0)
        count++;
    return count;
}

GLint integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Reads level 0 of target as RGB bytes.
std::vector<unsigned char> readRgb(GLenum target, int texels)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(texels) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

std::vector<unsigned char> patternRgb(int width, int y, int seed)
{
    std::vector<unsigned char> bytes;
    for (int x = 0; x < width; x++) {
        unsigned int p = PatternLoader::pixel(x, y, seed);
        bytes.push_back(p & 0xFF);
        bytes.push_back((p >> 8) & 0xFF);
        bytes.push_back((p >> 16) & 0xFF);
    }
    return bytes;
}

class TextureCreationGlTest : public testing::Test {
protected:
    // The compatibility calls set a face's minification filter on the face, which the GL
    // refuses by design; the refusals are part of what these cases check.
    vitrel::test::AllowGlErrors refusalsExpected;

    static void SetUpTestSuite()
    {
        static PatternLoader loader;
        vitrel::registerLoader("pattern", &loader);
    }

    // Loading a cube-map face leaves GL_INVALID_ENUM behind by design (its minification
    // filter is set on the face), so every case starts and ends with the errors drained.
    void SetUp() override
    {
        VITREL_COMPAT_ONLY();
        drainErrors();
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    void TearDown() override
    {
        if (!vitrel::test::compatContext())
            return;
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        drainErrors();
    }

    static void drainErrors()
    {
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    std::string image(const std::string& name, int width, int height, int components, int seed)
    {
        return dir.write(name + ".pattern", std::to_string(width) + " " + std::to_string(height) +
                                                " " + std::to_string(components) + " " +
                                                std::to_string(seed));
    }

    TempDir dir;
};

TEST_F(TextureCreationGlTest, RepeatedTexturesHaveTheirFiltersAndLevels)
{
    std::string square = image("square", 8, 8, 3, 10);
    struct Case {
        const char* name;
        GLenum target;
        GLenum binding;
        GLuint (*create)(bool, const char*);
        bool mipmap;
        int levels;
    };
    const Case cases[] = {
        {"2D with mipmaps", GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, vitrel::createTexture2D, true, 4},
        {"2D", GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, vitrel::createTexture2D, false, 1},
        {"1D with mipmaps", GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, vitrel::createTexture1D, true, 4},
        {"1D", GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, vitrel::createTexture1D, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLuint name = c.create(c.mipmap, square.c_str());
        ASSERT_NE(name, 0u);
        EXPECT_EQ(integer(c.binding), static_cast<GLint>(name));
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        EXPECT_EQ(parameter(c.target, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(parameter(c.target, GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(parameter(c.target, GL_TEXTURE_MIN_FILTER),
                  c.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(parameter(c.target, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(specifiedLevels(c.target), c.levels);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
}

TEST_F(TextureCreationGlTest, OneDimensionalTextureTakesTheFirstRow)
{
    std::string tall = image("tall", 6, 5, 3, 40);
    GLuint name = vitrel::createTexture1D(false, tall.c_str());
    ASSERT_NE(name, 0u);
    EXPECT_EQ(levelWidth(GL_TEXTURE_1D, 0), 6);
    EXPECT_EQ(readRgb(GL_TEXTURE_1D, 6), patternRgb(6, 0, 40));
    glDeleteTextures(1, &name);
}

TEST_F(TextureCreationGlTest, RectangleTextureIsClampedNearestAndHasNoMipmaps)
{
    std::string wide = image("wide", 12, 5, 4, 7);
    GLuint name = vitrel::createRectTexture(wide.c_str());
    ASSERT_NE(name, 0u);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB), static_cast<GLint>(name));
    EXPECT_EQ(parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(levelWidth(GL_TEXTURE_RECTANGLE_ARB, 0), 12);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &name);
}

TEST_F(TextureCreationGlTest, MissingFileGivesZeroAndLeavesTheNewNameBound)
{
    std::string missing = dir.path() + "/missing.pattern";
    struct Case {
        const char* name;
        GLenum binding;
        GLuint (*create)(const char*);
    };
    const Case cases[] = {
        {"2D", GL_TEXTURE_BINDING_2D,
         [](const char* f) { return vitrel::createTexture2D(true, f); }},
        {"1D", GL_TEXTURE_BINDING_1D,
         [](const char* f) { return vitrel::createTexture1D(true, f); }},
        {"rectangle", GL_TEXTURE_BINDING_RECTANGLE_ARB, vitrel::createRectTexture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.create(missing.c_str()), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load \"" + missing + "\"\n");
        GLuint left = static_cast<GLuint>(integer(c.binding));
        EXPECT_NE(left, 0u);
        glDeleteTextures(1, &left);
    }
}

TEST_F(TextureCreationGlTest, CubeMapLoadsEntryIIntoFaceIWithFullChains)
{
    std::vector<std::string> files;
    for (int i = 0; i < 6; i++)
        files.push_back(image("face" + std::to_string(i), 8, 8, 3, 20 * i));
    const char* names[6];
    for (int i = 0; i < 6; i++)
        names[i] = files[i].c_str();

    GLuint name = vitrel::createCubeMap(true, names);
    ASSERT_NE(name, 0u);
    // The minification filter set on each face target is refused: the error is pending.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    drainErrors();

    EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(name));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, wrap), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(specifiedLevels(faceTargets[i]), 4);
        std::vector<unsigned char> face = readRgb(faceTargets[i], 64);
        EXPECT_EQ(std::vector<unsigned char>(face.begin(), face.begin() + 24),
                  patternRgb(8, 0, 20 * i));
    }
    glDeleteTextures(1, &name);

    name = vitrel::createCubeMap(false, names);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(specifiedLevels(faceTargets[i]), 1);
    glDeleteTextures(1, &name);
}

TEST_F(TextureCreationGlTest, CubeMapStopsAtAMissingFourthFace)
{
    std::vector<std::string> files;
    for (int i = 0; i < 6; i++)
        files.push_back(image("face" + std::to_string(i), 8, 8, 3, i));
    files[3] = dir.path() + "/absent.pattern";
    const char* names[6];
    for (int i = 0; i < 6; i++)
        names[i] = files[i].c_str();

    testing::internal::CaptureStderr();
    EXPECT_EQ(vitrel::createCubeMap(true, names), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load \"" + files[3] + "\"\n");

    GLuint left = static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP_ARB));
    EXPECT_NE(left, 0u) << "the new name stays bound";
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(levelWidth(faceTargets[i], 0), i < 3 ? 8 : 0) << "face " << i;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR)
        << "the filters are not set";
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    glDeleteTextures(1, &left);
}

TEST_F(TextureCreationGlTest, DemonstrationFacesMakeAFullCubeMap)
{
    // The demonstration's own names, relative to its run directory.
    std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel/";
    std::vector<std::string> files;
    const char* names[6];
    for (int i = 0; i < 6; i++)
        files.push_back(runDirectory + vitrel::demo::cubeMapFaces[i]);
    for (int i = 0; i < 6; i++)
        names[i] = files[i].c_str();

    GLuint name = vitrel::createCubeMap(true, names);
    ASSERT_NE(name, 0u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(levelWidth(faceTargets[i], 0), 256) << "face " << i;
        EXPECT_EQ(specifiedLevels(faceTargets[i]), 9) << "face " << i;
    }
    // The top image became +Y and the bottom one -Y: sky above, ground below.
    std::vector<unsigned char> top = readRgb(GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, 256 * 256);
    std::vector<unsigned char> bottom = readRgb(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 256 * 256);
    size_t centre = (128 * 256 + 128) * 3;
    EXPECT_GT(top[centre + 2], top[centre]) << "blue over red overhead";
    EXPECT_GT(bottom[centre], bottom[centre + 2]) << "red over blue underfoot";
    glDeleteTextures(1, &name);
}

using vitrel::test::ddsFile;

TEST_F(TextureCreationGlTest, DdsCubeMapSpecifiesTheFacesItHolds)
{
    // Faces +X and -Z only, 4 by 4: uncompressed blue-green-red rows of 12 bytes, and DXT1
    // blocks of 8 bytes.
    const unsigned int plusXMinusZ = 0x200 | 0x400 | 0x8000;
    std::string plainFaces(2 * 4 * 12, '\x40');
    std::string dxtFaces(2 * 8, '\x11');
    struct Case {
        const char* name;
        std::string file;
        bool mipmap;
        GLint compressedFormat;  // 0 for an uncompressed file
    };
    const Case cases[] = {
        {"uncompressed", ddsFile(4, 4, true, plusXMinusZ, nullptr, plainFaces), true, 0},
        {"DXT1", ddsFile(4, 4, true, plusXMinusZ, "DXT1", dxtFaces), false,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("cube.dds", c.file);
        GLuint name = vitrel::createCubeMapFromDds(c.mipmap, path.c_str());
        ASSERT_NE(name, 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(name));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, wrap), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_GENERATE_MIPMAP), c.mipmap ? 1 : 0);
        EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER),
                  c.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        for (int i = 0; i < 6; i++) {
            bool held = i == 0 || i == 5;
            EXPECT_EQ(levelWidth(faceTargets[i], 0), held ? 4 : 0) << "face " << i;
            if (held) {
                if (c.compressedFormat != 0) {
                    GLint format = 0;
                    glGetTexLevelParameteriv(faceTargets[i], 0, GL_TEXTURE_INTERNAL_FORMAT,
                                             &format);
                    EXPECT_EQ(format, c.compressedFormat);
                }
                // Only the top level comes from the file; the GL makes the rest on request.
                EXPECT_EQ(specifiedLevels(faceTargets[i]), c.mipmap ? 3 : 1) << "face " << i;
            }
        }
        glDeleteTextures(1, &name);
    }
}

TEST_F(TextureCreationGlTest, DdsCubeMapRefusesOtherFilesWithoutAnyGlCall)
{
    GLuint marker = 0;
    glGenTextures(1, &marker);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, marker);
    std::string flat =
        dir.write("flat.dds", ddsFile(4, 4, false, 0, nullptr, std::string(48, 'x')));
    std::string missing = dir.path() + "/missing.dds";
    for (const std::string& file : {flat, missing}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(vitrel::createCubeMapFromDds(true, file.c_str()), 0u);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP_ARB), static_cast<GLint>(marker))
            << "no texture was made or bound";
    }
    GLuint next = 0;
    glGenTextures(1, &next);
    EXPECT_EQ(next, marker + 1) << "no name was taken in between";
    glDeleteTextures(1, &next);
    glDeleteTextures(1, &marker);
}

} // namespace

namespace {

// Draws the bound 2D texture over the whole viewport and returns the red, green and blue
// of the pixel at the lower left.
std::vector<unsigned char> drawnColour()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, 8, 8);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor3f(0, 0, 1);  // what shows where the texture is incomplete
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    std::vector<unsigned char> rgb(3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(1, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    return rgb;
}

} // namespace

TEST_F(TextureCreationGlTest, MipmappedTextureFromASingleLevelFileIsComplete)
{
    // One 8 x 8 level of DXT1 blocks of pure red (both colours 0xF800, every index 0), with
    // the mipmap count field saying 1.
    std::string blocks;
    for (int i = 0; i < 4; i++)
        blocks += std::string("\x00\xF8\x00\xF8\0\0\0\0", 8);
    std::string file = ddsFile(8, 8, false, 0, "DXT1", blocks);
    file[10] = static_cast<char>(file[10] | 0x02);  // flag 0x20000: the mipmap count is valid
    std::string path = dir.write("red.dds", file);

    GLuint name = vitrel::createTexture2D(true, path.c_str());
    ASSERT_NE(name, 0u);
    EXPECT_EQ(specifiedLevels(GL_TEXTURE_2D), 1);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(drawnColour(), (std::vector<unsigned char>{255, 0, 0}));
    glDeleteTextures(1, &name);
}

TEST_F(TextureCreationGlTest, ImageTheGlRefusesGivesZeroAndNoTexture)
{
    GLint largest = integer(GL_MAX_TEXTURE_SIZE);
    std::string path = image("too-wide", largest * 2, 1, 3, 0);
    GLuint before = 0;
    glGenTextures(1, &before);  // the name the function will make next
    glDeleteTextures(1, &before);

    EXPECT_EQ(vitrel::createTexture2D(false, path.c_str()), 0u);
    EXPECT_FALSE(glIsTexture(before));
    EXPECT_NE(std::string(vitrel::lastError()).find("GL error 0x0501"), std::string::npos)
        << vitrel::lastError();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureCreationGlTest, Dx10FilesMakeTexturesOfTheirBlockFormats)
{
    // A DX10 file: the plain header naming "DX10" with its level count, the 20-byte DX10
    // header (format, 2D, cube flag, one slice), then the blocks, with bytes that vary.
    auto dx10File = [](int side, int levels, unsigned int dxgi, bool cube, size_t blocks) {
        std::string bytes = ddsFile(side, side, false, 0, "DX10", "");
        bytes[28] = static_cast<char>(levels);
        for (unsigned int value : {dxgi, 3u, cube ? 4u : 0u, 1u, 0u}) {
            for (int i = 0; i < 4; i++)
                bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        for (size_t i = 0; i < blocks * 16; i++)
            bytes += static_cast<char>((i * 53 + 7) % 251);
        return bytes;
    };

    // 8 x 8 BC7 with the whole chain (4 + 1 + 1 + 1 blocks): every level comes from the file.
    std::string path = dir.write("bc7.dds", dx10File(8, 4, 98, false, 7));
    GLuint name = vitrel::createTexture2D(true, path.c_str());
    ASSERT_NE(name, 0u) << vitrel::lastError();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_COMPRESSED_RGBA_BPTC_UNORM_ARB);
    EXPECT_EQ(specifiedLevels(GL_TEXTURE_2D), 4);
    glDeleteTextures(1, &name);

    // A BC7 sRGB cube map of 4 x 4 faces, one block each: six faces, the GL makes the rest.
    path = dir.write("cube.dds", dx10File(4, 1, 99, true, 6));
    name = vitrel::createCubeMapFromDds(true, path.c_str());
    ASSERT_NE(name, 0u) << vitrel::lastError();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        glGetTexLevelParameteriv(faceTargets[i], 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB);
        EXPECT_EQ(specifiedLevels(faceTargets[i]), 3);
    }
    glDeleteTextures(1, &name);
}
