// The software block decoder against the driver's own: blocks of every format are uploaded
// compressed, read back uncompressed with glGetTexImage and compared texel by texel.

#include "texture/decoders/BlockDecoder.h"

#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using vitrel::BlockFormat;
using vitrel::blockBytes;
using vitrel::decodeBlocks;

namespace {

using Bytes = std::vector<unsigned char>;

// How the driver's texels read back as floats become our 8-bit convention.
enum class Readback { unorm, snorm, clampedFloat };

struct FormatCase {
    const char* name;
    BlockFormat format;
    GLenum internalFormat;
    const char* extension;
    Readback readback;
    int tolerance[4];  // units per channel
};

// Our decoder rounds the exact fractions of the formats; llvmpipe interpolates the eight-value
// channels (BC3 alpha, BC4, BC5) as (a (256 - w) + b w) >> 8 with w = floor(255 k / 7) (or / 5),
// up to 1.6 units (1.8 signed) below or 1.3 above the exact fraction, hence two units there.
const FormatCase formatCases[] = {
    {"BC1", BlockFormat::bc1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "GL_EXT_texture_compression_s3tc",
     Readback::unorm, {1, 1, 1, 0}},
    {"BC2", BlockFormat::bc2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, "GL_EXT_texture_compression_s3tc",
     Readback::unorm, {1, 1, 1, 0}},
    {"BC3", BlockFormat::bc3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "GL_EXT_texture_compression_s3tc",
     Readback::unorm, {1, 1, 1, 2}},
    {"BC4", BlockFormat::bc4, GL_COMPRESSED_RED_RGTC1, "GL_ARB_texture_compression_rgtc",
     Readback::unorm, {2, 2, 2, 0}},
    {"BC4 signed", BlockFormat::bc4s, GL_COMPRESSED_SIGNED_RED_RGTC1,
     "GL_ARB_texture_compression_rgtc", Readback::snorm, {2, 2, 2, 0}},
    {"BC5", BlockFormat::bc5, GL_COMPRESSED_RG_RGTC2, "GL_ARB_texture_compression_rgtc",
     Readback::unorm, {2, 2, 0, 0}},
    {"BC5 signed", BlockFormat::bc5s, GL_COMPRESSED_SIGNED_RG_RGTC2,
     "GL_ARB_texture_compression_rgtc", Readback::snorm, {2, 2, 0, 0}},
    {"BC6H", BlockFormat::bc6h, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT,
     "GL_ARB_texture_compression_bptc", Readback::clampedFloat, {2, 2, 2, 0}},
    {"BC6H signed", BlockFormat::bc6hs, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
     "GL_ARB_texture_compression_bptc", Readback::clampedFloat, {2, 2, 2, 0}},
    {"BC7", BlockFormat::bc7, GL_COMPRESSED_RGBA_BPTC_UNORM, "GL_ARB_texture_compression_bptc",
     Readback::unorm, {0, 0, 0, 0}},
};

const FormatCase& caseOf(BlockFormat format)
{
    for (const FormatCase& c : formatCases) {
        if (c.format == format)
            return c;
    }
    return formatCases[0];
}

// Converts one channel the driver returned to our 8-bit convention.
int toByte(float value, Readback readback)
{
    switch (readback) {
    case Readback::unorm:
        return static_cast<int>(std::lround(value * 255));
    case Readback::snorm:
        return static_cast<int>(std::floor((value * 0.5 + 0.5) * 255 + 0.5));
    case Readback::clampedFloat:
        return static_cast<int>(std::floor(std::min(std::max(value, 0.0f), 1.0f) * 255.0 + 0.5));
    }
    return 0;
}

// The compressed-image entry point of this context: the ARB one in a compatibility context,
// the core one elsewhere (WGL hands out no ARB names in a core profile).
PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedImage()
{
    return vitrel::test::compatContext() ? vitrel::glCompressedTexImage2DARB
                                         : vitrel::glCompressedTexImage2D;
}

// Uploads blocks as one level of width x height and returns the driver's texels in our 8-bit
// convention (grey for one-channel formats), or an empty vector when the driver refuses them.
std::vector<int> driverDecode(const FormatCase& c, const Bytes& blocks, int width, int height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    while (glGetError() != GL_NO_ERROR) {
    }
    compressedImage()(GL_TEXTURE_2D, 0, c.internalFormat, width, height, 0,
                      static_cast<GLsizei>(blocks.size()), blocks.data());
    std::vector<float> texels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    bool failed = glGetError() != GL_NO_ERROR;
    glDeleteTextures(1, &name);
    if (failed)
        return {};
    std::vector<int> bytes(texels.size());
    for (size_t i = 0; i < texels.size(); i++) {
        // Alpha is 1.0 in every format without it; it reads as unorm.
        bytes[i] = toByte(texels[i], i % 4 == 3 ? Readback::unorm : c.readback);
    }
    // The channels a format lacks read as 0 (blue of BC5) or copies of red (BC4) in ours.
    if (c.format == BlockFormat::bc4 || c.format == BlockFormat::bc4s) {
        for (size_t i = 0; i < bytes.size(); i += 4)
            bytes[i + 1] = bytes[i + 2] = bytes[i];
    }
    if (c.format == BlockFormat::bc5 || c.format == BlockFormat::bc5s) {
        for (size_t i = 0; i < bytes.size(); i += 4)
            bytes[i + 2] = 0;
    }
    return bytes;
}

// Decodes blocks with our decoder and the driver at width x height and expects every channel
// within the format's tolerance; names the first texels that differ.
void expectAgreement(const FormatCase& c, const Bytes& blocks, int width, int height,
                     const std::string& what)
{
    SCOPED_TRACE(std::string(c.name) + ", " + what + ", " + std::to_string(width) + " x " +
                 std::to_string(height));
    std::vector<int> driver = driverDecode(c, blocks, width, height);
    ASSERT_FALSE(driver.empty()) << "the driver refuses the blocks";
    Bytes ours(driver.size());
    ASSERT_TRUE(decodeBlocks(c.format, blocks.data(), blocks.size(), width, height, ours.data()));
    int reported = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        int difference = std::abs(ours[i] - driver[i]);
        if (difference > c.tolerance[i % 4] && reported++ < 8) {
            size_t texel = i / 4;
            ADD_FAILURE() << "texel (" << texel % width << ", " << texel / width << ") channel "
                          << i % 4 << " (block " << (texel / width / 4) * ((width + 3) / 4) +
                                                        (texel % width) / 4
                          << "): ours " << int(ours[i]) << ", driver's " << driver[i];
        }
    }
}

// Returns count blocks of random bytes from a fixed seed; mark, when given, sets each block's
// mode bits.
Bytes randomBlocks(BlockFormat format, int count, unsigned seed,
                   void (*mark)(unsigned char* block, int index) = nullptr)
{
    std::mt19937 random(seed);
    size_t bytes = static_cast<size_t>(blockBytes(format));
    Bytes blocks(bytes * count);
    for (unsigned char& b : blocks)
        b = static_cast<unsigned char>(random() >> 24);
    if (mark) {
        for (int i = 0; i < count; i++)
            mark(&blocks[bytes * i], i);
    }
    return blocks;
}

// Compares blocks laid out 16 across, at their full size and cut to partial edge blocks.
void expectAgreementAtEdges(const FormatCase& c, const Bytes& blocks, const std::string& what)
{
    int count = static_cast<int>(blocks.size()) / blockBytes(c.format);
    int down = (count + 15) / 16;
    expectAgreement(c, blocks, 64, 4 * down, what);
    expectAgreement(c, blocks, 63, 4 * down - 2, what);
}

class BlockDecoderGlTest : public testing::Test {
protected:
    // Tells whether the driver has the entry point and the extension of the format.
    bool driverHas(const FormatCase& c)
    {
        return compressedImage() && vitrel::isExtensionSupported(c.extension);
    }
};

// BC7 blocks of each mode, 256 each, so that every partition of the partitioned modes turns up.
const int bc7BlocksPerMode = 256;

void markBc7Mode(unsigned char* block, int index)
{
    int mode = index / bc7BlocksPerMode;
    block[0] = static_cast<unsigned char>((block[0] & ~((2 << mode) - 1)) | 1 << mode);
    // Every partition once in the first 64 blocks of a partitioned mode.
    int partitionBits = mode == 0 ? 4 : 6;
    int partition = index % bc7BlocksPerMode % (1 << partitionBits);
    if (mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 7) {
        // The partition starts right after the mode bits.
        unsigned bits = block[0] | block[1] << 8;
        unsigned mask = ((1u << partitionBits) - 1) << (mode + 1);
        bits = (bits & ~mask) | static_cast<unsigned>(partition) << (mode + 1);
        block[0] = static_cast<unsigned char>(bits);
        block[1] = static_cast<unsigned char>(bits >> 8);
    }
}

// The BC6H mode numbers, then the four reserved ones.
const unsigned bc6Modes[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31};
const int bc6BlocksPerMode = 64;

void markBc6Mode(unsigned char* block, int index)
{
    unsigned mode = bc6Modes[index / bc6BlocksPerMode];
    if (mode < 2)
        block[0] = static_cast<unsigned char>((block[0] & ~3u) | mode);
    else
        block[0] = static_cast<unsigned char>((block[0] & ~31u) | mode);
    // The partition of the two-subset modes sits in bits 77..81; go through all 32.
    bool partitioned = mode < 2 || (mode & 3) == 2;
    if (partitioned) {
        unsigned partition = static_cast<unsigned>(index % 32);
        unsigned bits = block[9] | block[10] << 8;  // bits 72..87
        bits = (bits & ~(31u << 5)) | partition << 5;
        block[9] = static_cast<unsigned char>(bits);
        block[10] = static_cast<unsigned char>(bits >> 8);
    }
}

} // namespace

TEST_F(BlockDecoderGlTest, RandomBlocksOfTheColourAndChannelFormatsAgree)
{
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs)
        GTEST_SKIP() << "reads the driver's texels back with glGetTexImage, which OpenGL ES lacks";
    const BlockFormat formats[] = {BlockFormat::bc1, BlockFormat::bc2, BlockFormat::bc3,
                                   BlockFormat::bc4, BlockFormat::bc4s, BlockFormat::bc5,
                                   BlockFormat::bc5s};
    for (BlockFormat format : formats) {
        const FormatCase& c = caseOf(format);
        if (!driverHas(c)) {
            ADD_FAILURE() << "the driver lacks " << c.extension;
            continue;
        }
        expectAgreementAtEdges(c, randomBlocks(format, 256, 7), "random blocks");
    }
}

TEST_F(BlockDecoderGlTest, ChannelBlocksOfEveryEndpointPairAgree)
{
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs)
        GTEST_SKIP() << "reads the driver's texels back with glGetTexImage, which OpenGL ES lacks";
    // One block per pair of endpoint bytes (both orders, equal ones, signed -128), each texel i
    // holding code i % 8, so every code of every pair is compared.
    uint64_t indices = 0;
    for (int i = 0; i < 16; i++)
        indices |= static_cast<uint64_t>(i % 8) << (3 * i);
    Bytes blocks;
    for (int second = 0; second < 256; second++) {
        for (int first = 0; first < 256; first++) {
            blocks.push_back(static_cast<unsigned char>(first));
            blocks.push_back(static_cast<unsigned char>(second));
            for (int i = 0; i < 6; i++)
                blocks.push_back(static_cast<unsigned char>(indices >> (8 * i)));
        }
    }
    for (BlockFormat format : {BlockFormat::bc4, BlockFormat::bc4s}) {
        const FormatCase& c = caseOf(format);
        if (!driverHas(c)) {
            ADD_FAILURE() << "the driver lacks " << c.extension;
            continue;
        }
        expectAgreement(c, blocks, 1024, 1024, "every endpoint pair");
    }
}

TEST_F(BlockDecoderGlTest, FilesOfDebiansToolsAgree)
{
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs)
        GTEST_SKIP() << "reads the driver's texels back with glGetTexImage, which OpenGL ES lacks";
    // ImageMagick's DXT1 and DXT5, NVIDIA Texture Tools' BC2, BC4 and BC5, all 10 x 6 texels.
    const std::pair<const char*, BlockFormat> files[] = {{"dxt1-10x6.dds", BlockFormat::bc1},
                                                         {"bc2-10x6.dds", BlockFormat::bc2},
                                                         {"dxt5-10x6.dds", BlockFormat::bc3},
                                                         {"bc4-10x6.dds", BlockFormat::bc4},
                                                         {"bc5-10x6.dds", BlockFormat::bc5}};
    for (auto& file : files) {
        const FormatCase& c = caseOf(file.second);
        if (!driverHas(c)) {
            ADD_FAILURE() << "the driver lacks " << c.extension;
            continue;
        }
        std::string path = std::string(VITREL_TEST_DATA_DIR) + "/bcn/" + file.first;
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 128u) << path;
        Bytes blocks(bytes.begin() + 128, bytes.end());
        expectAgreement(c, blocks, 10, 6, file.first);
    }
}

TEST_F(BlockDecoderGlTest, EveryBc7ModeAndPartitionAgreesExactly)
{
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs)
        GTEST_SKIP() << "reads the driver's texels back with glGetTexImage, which OpenGL ES lacks";
    const FormatCase& c = caseOf(BlockFormat::bc7);
    if (!driverHas(c))
        GTEST_FAIL() << "the driver lacks " << c.extension;
    Bytes blocks = randomBlocks(BlockFormat::bc7, 8 * bc7BlocksPerMode, 11, markBc7Mode);
    expectAgreementAtEdges(c, blocks, "every mode");
    // The reserved mode: a first byte of 0.
    Bytes reserved = randomBlocks(BlockFormat::bc7, 16, 12);
    for (size_t i = 0; i < reserved.size(); i += 16)
        reserved[i] = 0;
    expectAgreement(c, reserved, 16, 16, "reserved mode");
}

TEST_F(BlockDecoderGlTest, EveryBc6hModeAgreesWithinTwoUnits)
{
    if (vitrel::test::contextKind() == vitrel::test::ContextKind::eglEs)
        GTEST_SKIP() << "reads the driver's texels back with glGetTexImage, which OpenGL ES lacks";
    for (BlockFormat format : {BlockFormat::bc6h, BlockFormat::bc6hs}) {
        const FormatCase& c = caseOf(format);
        if (!driverHas(c)) {
            ADD_FAILURE() << "the driver lacks " << c.extension;
            continue;
        }
        int count = static_cast<int>(std::size(bc6Modes)) * bc6BlocksPerMode;
        expectAgreementAtEdges(c, randomBlocks(format, count, 13, markBc6Mode), "every mode");
    }
}
