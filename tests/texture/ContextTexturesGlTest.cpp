// Texture creation, generated textures, the screenshot and GLSL programs as a program sees
// them in every kind of context the GL tests run in: each texture is sampled by a shader into
// a framebuffer object and read back (support/TexelProbe.h), so formats, swizzles and the
// completeness of mipmap chains are checked the way a program meets them.

#include "core/Error.h"
#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "files/Data.h"
#include "glsl/GlslProgram.h"
#include "math/Vector4D.h"
#include "texture/GeneratedTextures.h"
#include "texture/LoaderRegistry.h"
#include "texture/Screenshot.h"
#include "texture/Texture.h"
#include "texture/TextureCreation.h"
#include "texture/decoders/TgaLoader.h"
#include "support/DdsWriter.h"
#include "support/GlTestContext.h"
#include "support/TempDir.h"
#include "support/TexelProbe.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using vitrel::Texture;
using vitrel::test::TempDir;
using vitrel::test::TexelProbe;

namespace {

using Bytes = std::vector<unsigned char>;

// An image of any pixel format the GL 1.x formats know, luminance ones included, which the
// decoders never make but a program's own image may.
class HeldImage : public Texture {
public:
    HeldImage(int w, int h, int components, GLenum pixelFormat, const Bytes& pixels)
        : Texture(w, h, components)
    {
        format = pixelFormat;
        std::memcpy(data, pixels.data(), pixels.size());
    }
};

// A 24-bit bottom-left TGA file of width x height pixels, all of one colour.
std::string plainTga(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char header[vitrel::tgaHeaderSize];
    vitrel::fillTgaHeader(header, width, height, 24);
    std::string bytes(reinterpret_cast<char*>(header), sizeof header);
    for (int i = 0; i < width * height; i++) {
        bytes += static_cast<char>(b);
        bytes += static_cast<char>(g);
        bytes += static_cast<char>(r);
    }
    return bytes;
}

// The number of levels of the bound 2D texture, from level 0 down to the first empty one.
int levelCount(GLenum target)
{
    int count = 0;
    for (;; count++) {
        GLint width = 0;
        glGetTexLevelParameteriv(target, count, GL_TEXTURE_WIDTH, &width);
        if (width == 0)
            return count;
    }
}

// The index of the last level of a full chain for a w x h texture.
int lastLevel(int w, int h)
{
    int level = 0;
    for (int size = w > h ? w : h; size > 1; size /= 2)
        level++;
    return level;
}

// Expects every byte within tolerance of its expected value, naming the first that is not.
void expectBytesNear(const Bytes& got, const Bytes& expected, int tolerance)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (std::abs(int(got[i]) - int(expected[i])) > tolerance) {
            ADD_FAILURE() << "byte " << i << " (texel " << i / 4 << ", channel " << i % 4
                          << ") is " << int(got[i]) << ", expected " << int(expected[i]);
            return;
        }
    }
}

// Widens tightly packed RGB rows to RGBA with alpha 255.
Bytes withOpaqueAlpha(const std::string& rgb)
{
    Bytes rgba;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {static_cast<unsigned char>(rgb[i]),
                                 static_cast<unsigned char>(rgb[i + 1]),
                                 static_cast<unsigned char>(rgb[i + 2]), 255});
    }
    return rgba;
}

class ContextTexturesGlTest : public testing::Test {
protected:
    void SetUp() override
    {
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        for (GLuint name : names)
            glDeleteTextures(1, &name);
        // Errors were reported as they happened, through the debug output; those a case
        // allowed are not left to the next.
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // Keeps name to be deleted when the case ends; returns it.
    GLuint kept(GLuint name)
    {
        if (name)
            names.push_back(name);
        return name;
    }

    TexelProbe probe;
    std::vector<GLuint> names;
};

// What one small image must sample as, through Texture::upload with mipmaps.
struct FormatCase {
    const char* name;
    int components;
    GLenum format;
    Bytes pixels;    // 2 x 2, row 0 first
    Bytes sampled;   // what a shader reads, RGBA, row 0 first
};

const FormatCase formatCases[] = {
    {"Rgb", 3, GL_RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
     {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}},
    {"Rgba", 4, GL_RGBA, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
     {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}},
    {"AlphaOnly", 1, GL_ALPHA, {0, 80, 160, 240},
     {0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0, 160, 0, 0, 0, 240}},
    {"Luminance", 1, GL_LUMINANCE, {0, 80, 160, 240},
     {0, 0, 0, 255, 80, 80, 80, 255, 160, 160, 160, 255, 240, 240, 240, 255}},
    {"LuminanceAlpha", 2, GL_LUMINANCE_ALPHA, {0, 10, 80, 90, 160, 170, 240, 250},
     {0, 0, 0, 10, 80, 80, 80, 90, 160, 160, 160, 170, 240, 240, 240, 250}},
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContextFormatGlTest : public ContextTexturesGlTest,
                            public testing::WithParamInterface<FormatCase> {};

TEST_P(ContextFormatGlTest, SamplesAsTheCompatibilityFormatDoesWithACompleteChain)
{
    const FormatCase& c = GetParam();
    HeldImage image(2, 2, c.components, c.format, c.pixels);
    GLuint name = 0;
    glGenTextures(1, &name);
    kept(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ASSERT_TRUE(image.upload(GL_TEXTURE_2D, true));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(levelCount(GL_TEXTURE_2D), 2);

    Bytes level0 = probe.sample(GL_TEXTURE_2D, name, 2, 2);
    ASSERT_FALSE(level0.empty()) << probe.failure();
    expectBytesNear(level0, c.sampled, 1);

    // The 1 x 1 level is the mean of the four texels; an incomplete texture would read as
    // (0, 0, 0, 1) instead.
    Bytes mean(4);
    for (int channel = 0; channel < 4; channel++) {
        int sum = 0;
        for (int texel = 0; texel < 4; texel++)
            sum += c.sampled[texel * 4 + channel];
        mean[channel] = static_cast<unsigned char>((sum + 2) / 4);
    }
    expectBytesNear(probe.sample(GL_TEXTURE_2D, name, 1, 1, 1.0f), mean, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, ContextFormatGlTest, testing::ValuesIn(formatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return info.param.name;
                         });

TEST_F(ContextTexturesGlTest, ContextRecordNamesTheKindOfThisRun)
{
    const vitrel::ContextInfo& info = vitrel::currentContextInfo();
    switch (vitrel::test::contextKind()) {
    case vitrel::test::ContextKind::compat:
        EXPECT_FALSE(info.modern());
        break;
    case vitrel::test::ContextKind::core:
    case vitrel::test::ContextKind::eglCore:
        EXPECT_TRUE(info.core);
        EXPECT_FALSE(info.es);
        EXPECT_TRUE(info.atLeast(3, 3));
        break;
    case vitrel::test::ContextKind::eglEs:
        EXPECT_TRUE(info.es);
        EXPECT_FALSE(info.core);
        EXPECT_TRUE(info.atLeast(3, 2));
        break;
    }
}

// Decoded TGA files of odd sizes make complete chains and sample as the decoder delivered
// them; greyscale arrives as grey in every channel with alpha 1.
TEST_F(ContextTexturesGlTest, TgaFilesMakeCompleteMipmappedTextures)
{
    const std::string dir = VITREL_TEST_DATA_DIR "/tga/";
    for (const char* file : {"grey8.tga", "rgb24-rle.tga"}) {
        SCOPED_TRACE(file);
        GLuint name = kept(vitrel::createTexture2D(true, (dir + file).c_str()));
        ASSERT_NE(name, 0u) << vitrel::lastError();
        // GLU scales an image to powers of two first (8 x 4 here); glGenerateMipmap keeps
        // its size. Either way the chain ends at 1 x 1.
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        const int last = lastLevel(width, height);
        EXPECT_EQ(levelCount(GL_TEXTURE_2D), last + 1);
        if (vitrel::currentContextInfo().modern()) {
            EXPECT_EQ(width, 7);
            EXPECT_EQ(height, 5);
            Bytes expected = withOpaqueAlpha(vitrel::test::readFile(dir + file + ".rgb"));
            expectBytesNear(probe.sample(GL_TEXTURE_2D, name, 7, 5), expected, 1);
        }
        Bytes top = probe.sample(GL_TEXTURE_2D, name, 1, 1, float(last));
        ASSERT_EQ(top.size(), 4u);
        EXPECT_GT(top[0] + top[1] + top[2], 60) << "the top level reads as missing";
        if (std::strcmp(file, "grey8.tga") == 0) {
            EXPECT_EQ(top[0], top[1]);
            EXPECT_EQ(top[1], top[2]);
        }
    }
}

// DXT1 blocks go up as they are (the extension found through this context's query) and
// sample as the framework's own decoder reads them; all five levels are there.
TEST_F(ContextTexturesGlTest, Dxt1FilesGoUpAsBlocksWithTheirLevels)
{
    ASSERT_TRUE(vitrel::isExtensionSupported("GL_EXT_texture_compression_s3tc"));
    const std::string file = VITREL_TEST_DATA_DIR "/dds/gradient-dxt1.dds";
    GLuint name = kept(vitrel::createTexture2D(true, file.c_str()));
    ASSERT_NE(name, 0u) << vitrel::lastError();
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(levelCount(GL_TEXTURE_2D), 5);

    std::unique_ptr<Texture> image(vitrel::loadTexture(file.c_str()));
    ASSERT_TRUE(image);
    std::unique_ptr<Texture> decoded(vitrel::decompressTexture(*image));
    ASSERT_TRUE(decoded);
    Bytes expected(decoded->getData(), decoded->getData() + 16 * 8 * 4);
    expectBytesNear(probe.sample(GL_TEXTURE_2D, name, 16, 8), expected, 2);
    Bytes top = probe.sample(GL_TEXTURE_2D, name, 1, 1, 4.0f);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_GT(top[0] + top[1] + top[2], 0) << "the top level reads as missing";
}

// Six single-colour faces: each face samples its own colour at level 0 and at its last
// level, so the chain is complete on every face.
TEST_F(ContextTexturesGlTest, CubeMapFacesSampleTheirFilesAtEveryLevel)
{
    // A compatibility context is handed each face's filter, which it refuses by design.
    std::unique_ptr<vitrel::test::AllowGlErrors> refusals;
    if (vitrel::test::compatContext())
        refusals.reset(new vitrel::test::AllowGlErrors);
    TempDir dir;
    const unsigned char colours[6][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250},
                                         {250, 250, 0}, {0, 250, 250}, {250, 0, 250}};
    std::string files[6];
    const char* names6[6];
    for (int i = 0; i < 6; i++) {
        files[i] = dir.write("face" + std::to_string(i) + ".tga",
                             plainTga(8, 8, colours[i][0], colours[i][1], colours[i][2]));
        names6[i] = files[i].c_str();
    }
    GLuint name = kept(vitrel::createCubeMap(true, names6));
    ASSERT_NE(name, 0u) << vitrel::lastError();
    Bytes expected;
    for (const auto& colour : colours)
        expected.insert(expected.end(), {colour[0], colour[1], colour[2], 255});
    expectBytesNear(probe.sampleFaces(name), expected, 1);
    expectBytesNear(probe.sampleFaces(name, 3.0f), expected, 1);
}

// A DDS cube map of six plain faces gets its chain generated once the six are there; one of
// DXT1 faces keeps its single level, and the cube map is complete with it.
TEST_F(ContextTexturesGlTest, DdsCubeMapsAreCompleteWithOrWithoutTheirOwnLevels)
{
    std::unique_ptr<vitrel::test::AllowGlErrors> refusals;
    if (vitrel::test::compatContext())
        refusals.reset(new vitrel::test::AllowGlErrors);
    TempDir dir;
    const unsigned int allFaces = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
    std::string plain;
    Bytes expected;
    for (int face = 0; face < 6; face++) {
        unsigned char value = static_cast<unsigned char>(40 * face + 20);
        plain += std::string(4 * 4 * 3, static_cast<char>(value));
        expected.insert(expected.end(), {value, value, value, 255});
    }
    std::string plainFile = dir.write("plain.dds", vitrel::test::ddsFile(4, 4, true, allFaces,
                                                                         nullptr, plain));
    GLuint name = kept(vitrel::createCubeMapFromDds(true, plainFile.c_str()));
    ASSERT_NE(name, 0u) << vitrel::lastError();
    expectBytesNear(probe.sampleFaces(name), expected, 1);
    expectBytesNear(probe.sampleFaces(name, 2.0f), expected, 1);

    // Blocks of one colour 0xFFFF (white) at both ends: every texel white.
    std::string block = std::string("\xFF\xFF\xFF\xFF", 4) + std::string(4, '\0');
    std::string blocks;
    for (int face = 0; face < 6; face++)
        blocks += block;
    std::string dxtFile = dir.write("dxt1.dds", vitrel::test::ddsFile(4, 4, true, allFaces,
                                                                       "DXT1", blocks));
    GLuint compressed = kept(vitrel::createCubeMapFromDds(true, dxtFile.c_str()));
    ASSERT_NE(compressed, 0u);
    Bytes white(24, 255);
    expectBytesNear(probe.sampleFaces(compressed), white, 0);
}

// Normalization cube maps of size 1 hold the axis of each face, with and without mipmaps.
TEST_F(ContextTexturesGlTest, NormalizationCubeMapHoldsEachFacesAxis)
{
    const Bytes expected = {255, 128, 128, 255, 1,   128, 128, 255, 128, 255, 128, 255,
                            128, 1,   128, 255, 128, 128, 255, 255, 128, 128, 1,   255};
    for (bool mipmap : {false, true}) {
        SCOPED_TRACE(mipmap ? "with mipmaps" : "without mipmaps");
        GLuint name = kept(vitrel::createNormalizationCubeMap(1, mipmap));
        ASSERT_NE(name, 0u);
        expectBytesNear(probe.sampleFaces(name), expected, 0);
    }
    // Size 4 with mipmaps: the chain is there down to 1 x 1 on every face.
    GLuint name = kept(vitrel::createNormalizationCubeMap(4, true));
    Bytes top = probe.sampleFaces(name, 2.0f);
    ASSERT_EQ(top.size(), 24u);
    EXPECT_GT(top[0], 200) << "+X at its last level";
    EXPECT_LT(top[22], 50) << "-Z at its last level";
    EXPECT_GT(top[18], 200) << "+Z at its last level";
}

// A constant height map makes the flat normal (128, 128, 255) at every level; the normal and
// height map keeps the height in alpha.
TEST_F(ContextTexturesGlTest, NormalMapsFromHeightMapsAreFlatForConstantHeights)
{
    TempDir dir;
    std::string file = dir.write("flat.tga", plainTga(4, 4, 90, 90, 90));
    GLuint normal = kept(vitrel::createNormalMapFromHeightMap(true, file.c_str(), 2.0f));
    ASSERT_NE(normal, 0u);
    Bytes flat(16 * 4);
    for (size_t i = 0; i < flat.size(); i += 4) {
        flat[i] = 128, flat[i + 1] = 128, flat[i + 2] = 255, flat[i + 3] = 255;
    }
    expectBytesNear(probe.sample(GL_TEXTURE_2D, normal, 4, 4), flat, 1);
    expectBytesNear(probe.sample(GL_TEXTURE_2D, normal, 1, 1, 2.0f), Bytes(flat.begin(), flat.begin() + 4), 2);

    GLuint withHeight = kept(vitrel::createNormalHeightMapFromHeightMap(true, file.c_str(), 2.0f));
    ASSERT_NE(withHeight, 0u);
    for (size_t i = 3; i < flat.size(); i += 4)
        flat[i] = 90;
    expectBytesNear(probe.sample(GL_TEXTURE_2D, withHeight, 4, 4), flat, 1);
    expectBytesNear(probe.sample(GL_TEXTURE_2D, withHeight, 1, 1, 2.0f),
                    Bytes(flat.begin(), flat.begin() + 4), 2);
}

// 1D and rectangle textures where the GL has them; OpenGL ES has neither and gets 0 with the
// reason, without any GL call.
TEST_F(ContextTexturesGlTest, OneDimensionalAndRectangleTexturesWhereTheGlHasThem)
{
    TempDir dir;
    std::string file = dir.write("row.tga", plainTga(4, 2, 30, 60, 90));
    GLuint oneD = kept(vitrel::createTexture1D(true, file.c_str()));
    GLuint rect = kept(vitrel::createRectTexture(file.c_str()));
    if (vitrel::currentContextInfo().es) {
        EXPECT_EQ(oneD, 0u);
        EXPECT_EQ(rect, 0u);
        EXPECT_NE(std::strstr(vitrel::lastError(), "OpenGL ES has no rectangle textures"),
                  nullptr)
            << vitrel::lastError();
        vitrel::createTexture1D(false, file.c_str());
        EXPECT_NE(std::strstr(vitrel::lastError(), "OpenGL ES has no 1D textures"), nullptr);
        return;
    }
    ASSERT_NE(oneD, 0u) << vitrel::lastError();
    ASSERT_NE(rect, 0u) << vitrel::lastError();
    const Bytes texel = {30, 60, 90, 255};
    Bytes row;
    for (int i = 0; i < 4; i++)
        row.insert(row.end(), texel.begin(), texel.end());
    expectBytesNear(probe.sample(GL_TEXTURE_1D, oneD, 4, 1), row, 1);
    expectBytesNear(probe.sample(GL_TEXTURE_1D, oneD, 1, 1, 2.0f), texel, 1);
    Bytes both = row;
    both.insert(both.end(), row.begin(), row.end());
    expectBytesNear(probe.sample(GL_TEXTURE_RECTANGLE, rect, 4, 2), both, 1);
}

// The screenshot of a framebuffer object of 6 x 3 pixels cleared to red: a TGA of its size
// whose pixels are blue, green, red = 00 00 FF.
TEST_F(ContextTexturesGlTest, ScreenshotReadsTheBoundFramebufferObject)
{
    if (vitrel::test::compatContext())
        GTEST_SKIP() << "a compatibility context saves the window (ScreenshotGlTest)";
    GLuint framebuffer = 0, colour = 0;
    vitrel::glGenRenderbuffers(1, &colour);
    vitrel::glBindRenderbuffer(GL_RENDERBUFFER, colour);
    vitrel::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 6, 3);
    vitrel::glGenFramebuffers(1, &framebuffer);
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    vitrel::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colour);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(0, 0, 6, 3);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    TempDir dir;
    std::string file = dir.path() + "/shot.tga";
    bool saved = vitrel::saveScreenshot(file.c_str());
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    vitrel::glDeleteFramebuffers(1, &framebuffer);
    vitrel::glDeleteRenderbuffers(1, &colour);
    ASSERT_TRUE(saved) << vitrel::lastError();

    std::string bytes = vitrel::test::readFile(file);
    ASSERT_EQ(bytes.size(), 18u + 6 * 3 * 3);
    EXPECT_EQ(bytes[12], 6);
    EXPECT_EQ(bytes[14], 3);
    for (size_t i = 18; i < bytes.size(); i += 3) {
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), 0) << i;
        ASSERT_EQ(static_cast<unsigned char>(bytes[i + 1]), 0) << i;
        ASSERT_EQ(static_cast<unsigned char>(bytes[i + 2]), 255) << i;
    }
}

// A GLSL pair of this context's language version loads, logs, links, takes uniforms and
// attributes and reads them back; a pair that does not compile says so in the log.
TEST_F(ContextTexturesGlTest, GlslProgramsLinkAndTakeUniforms)
{
    std::string vertex = vitrel::test::glslHeader() +
                         "in vec4 position; uniform mat4 turn; uniform vec4 tint;\n"
                         "out vec4 shade;\n"
                         "void main() { shade = tint; gl_Position = turn * position; }\n";
    std::string fragment = vitrel::test::glslHeader() +
                           "in vec4 shade; uniform float gain; uniform int pick;\n"
                           "out vec4 colour;\n"
                           "void main() { colour = shade * gain + float(pick); }\n";
    vitrel::Data vertexData(&vertex[0], static_cast<int>(vertex.size()));
    vitrel::Data fragmentData(&fragment[0], static_cast<int>(fragment.size()));
    vitrel::GlslProgram program;
    EXPECT_TRUE(vitrel::GlslProgram::isSupported());
    ASSERT_TRUE(program.loadShaders(&vertexData, &fragmentData)) << program.getLog();
    EXPECT_TRUE(program.isOk());
    const std::string& log = program.getLog();
    EXPECT_NE(log.find("Loading vertex shader\nLoading fragment shader\nLinking programs\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(program.bindAttributeTo(3, "position"));

    program.bind();
    EXPECT_TRUE(program.setUniformVector("tint", vitrel::Vector4D(0.25f, 0.5f, 0.75f, 1.0f)));
    EXPECT_TRUE(program.setUniformFloat("gain", 2.5f));
    EXPECT_TRUE(program.setUniformInt("pick", 3));
    const float turn[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(program.setUniformMatrix("turn", turn));
    EXPECT_FALSE(program.setUniformFloat("noSuchUniform", 1.0f));
    vitrel::Vector4D tint = program.getUniformVector("tint");
    EXPECT_FLOAT_EQ(tint[1], 0.5f);
    EXPECT_FLOAT_EQ(program.getUniformVector("gain")[0], 2.5f);
    EXPECT_FLOAT_EQ(program.getUniformVector("turn")[3], 4.0f);
    EXPECT_GE(program.getAttribLocation("position"), 0);
    program.unbind();
    // Every limit is a query the context has (an error would fail the case), and the
    // language version is the context's own.
    EXPECT_GE(vitrel::GlslProgram::maxVertexAttribs(), 16);
    EXPECT_GE(vitrel::GlslProgram::maxCombinedTextureUnits(), 16);
    EXPECT_GT(vitrel::GlslProgram::maxVertexUniformComponents(), 0);
    EXPECT_GT(vitrel::GlslProgram::maxFragmentUniformComponents(), 0);
    EXPECT_GT(vitrel::GlslProgram::maxFragmentTextureUnits(), 0);
    EXPECT_GE(vitrel::GlslProgram::maxVertexTextureUnits(), 0);
    EXPECT_GT(vitrel::GlslProgram::maxVaryingFloats(), 0);
    EXPECT_EQ(vitrel::GlslProgram::maxTextureCoords() == 0,
              vitrel::currentContextInfo().modern());
    EXPECT_EQ(vitrel::GlslProgram::version(),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));

    // A pair whose fragment stage has no main compiles and does not link; the log says why.
    std::string withoutMain = vitrel::test::glslHeader() + "vec4 shade() { return vec4(1.0); }\n";
    vitrel::Data withoutMainData(&withoutMain[0], static_cast<int>(withoutMain.size()));
    vitrel::GlslProgram unlinked;
    EXPECT_FALSE(unlinked.loadShaders(&vertexData, &withoutMainData));
    EXPECT_STREQ(vitrel::lastError(), "GLSL: the program does not link (its log says why)");
    EXPECT_NE(unlinked.getLog().find("Linking programs\n"), std::string::npos);
    EXPECT_GT(unlinked.getLog().size(), std::string("Loading vertex shader\nLoading fragment "
                                                    "shader\nLinking programs\n").size());

    std::string broken = vitrel::test::glslHeader() + "void main() { undeclared = 1.0; }\n";
    vitrel::Data brokenData(&broken[0], static_cast<int>(broken.size()));
    vitrel::GlslProgram failing;
    EXPECT_FALSE(failing.loadShaders(&brokenData, &fragmentData));
    EXPECT_NE(std::strstr(vitrel::lastError(), "does not compile"), nullptr) << vitrel::lastError();
    EXPECT_NE(failing.getLog().find("undeclared"), std::string::npos) << failing.getLog();
}

} // namespace
