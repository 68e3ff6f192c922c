#include "texture/decoders/HdrLoader.h"

#include "texture/Texture.h"

#include "support/DecoderCases.h"
#include "support/WideSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using vitrel::HdrLoader;
using namespace vitrel::test;

namespace {

HdrLoader loader;

// A file of the header lines and the resolution line, then the pixel bytes.
std::string hdr(const std::string& resolution, const std::string& pixels,
                const std::string& header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n")
{
    return header + "\n" + resolution + "\n" + pixels;
}

// One flat pixel of mantissas and exponent.
std::string rgbe(int r, int g, int b, int e)
{
    return bytes({r, g, b, e});
}

// Files written by ImageMagick from the pictures of make-wide-fixtures.sh, whose samples
// are the 8-bit ones over 255 within the precision of an 8-bit mantissa of the pixel's largest
// channel.
struct Written {
    const char* name;
    const char* file;
    int width;
    int height;
    int (*sample)(int, int, int);
    const char* description;
};

const Written written[] = {
    {"Flat", "hdr/rgb-flat.hdr", 4, 3, smallSample, "HDR"},
    {"RunLength", "hdr/wide-rle.hdr", 16, 2, wideSample, "HDR, RLE"},
};

class HdrWritten : public testing::TestWithParam<Written> {};

TEST_P(HdrWritten, DecodesToTheSamplesWritten)
{
    const Written& c = GetParam();
    Decoded got = decodeWith(loader, dataFile(c.file));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getChannelType(), vitrel::ChannelType::f32);
    EXPECT_EQ(got.image->getDescription(), c.description);
    ASSERT_EQ(got.image->getWidth(), c.width);
    ASSERT_EQ(got.image->getHeight(), c.height);
    std::vector<double> want = expectedRows(c.width, c.height, 3, c.sample);
    std::vector<double> have = samplesOf(*got.image);
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(have[i], want[i] / 255.0, 1.0 / 128) << "sample " << i;   // a shared exponent
}

INSTANTIATE_TEST_SUITE_P(Files, HdrWritten, testing::ValuesIn(written),
                         [](const testing::TestParamInfo<Written>& i) { return i.param.name; });

// The eight orientations of a 2 x 2 picture (3 x 2 for the column forms): each stores
// pixels of exponent 129 (2^-7: mantissa 128 is 1.0) whose red mantissa is 10 * index.
struct Orientation {
    const char* name;
    const char* resolution;
    int width;
    int height;
    std::vector<int> redByRow;   // red mantissas of the image's pixels, rows from the bottom
};

const Orientation orientations[] = {
    {"MinusYPlusX", "-Y 2 +X 3", 3, 2, {30, 40, 50, 0, 10, 20}},
    {"MinusYMinusX", "-Y 2 -X 3", 3, 2, {50, 40, 30, 20, 10, 0}},
    {"PlusYPlusX", "+Y 2 +X 3", 3, 2, {0, 10, 20, 30, 40, 50}},
    {"PlusYMinusX", "+Y 2 -X 3", 3, 2, {20, 10, 0, 50, 40, 30}},
    // Columns: the first scanline is the first column, top to bottom for -Y.
    {"PlusXMinusY", "+X 3 -Y 2", 3, 2, {10, 30, 50, 0, 20, 40}},
    {"PlusXPlusY", "+X 3 +Y 2", 3, 2, {0, 20, 40, 10, 30, 50}},
    {"MinusXMinusY", "-X 3 -Y 2", 3, 2, {50, 30, 10, 40, 20, 0}},
    {"MinusXPlusY", "-X 3 +Y 2", 3, 2, {40, 20, 0, 50, 30, 10}},
};

class HdrOrientation : public testing::TestWithParam<Orientation> {};

TEST_P(HdrOrientation, PlacesEachScanline)
{
    const Orientation& c = GetParam();
    std::string pixels;
    for (int i = 0; i < 6; i++)
        pixels += rgbe(10 * i, 0, 0, 129);
    Decoded got = decodeWith(loader, hdr(c.resolution, pixels));
    ASSERT_TRUE(got.image) << got.error;
    ASSERT_EQ(got.image->getWidth(), c.width);
    ASSERT_EQ(got.image->getHeight(), c.height);
    std::vector<double> have = samplesOf(*got.image);
    for (size_t i = 0; i < c.redByRow.size(); i++)
        EXPECT_DOUBLE_EQ(have[3 * i], c.redByRow[i] / 128.0) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Lines, HdrOrientation, testing::ValuesIn(orientations),
                         [](const testing::TestParamInfo<Orientation>& i) { return i.param.name; });

// A run-length line of 8 pixels: red a literal of 8, green a run of 8, blue a run of 5 and a
// literal of 3, exponents a run of 8.
std::string rleLine()
{
    return bytes({2, 2, 0, 8}) + bytes({8, 1, 2, 3, 4, 5, 6, 7, 8}) + bytes({128 + 8, 64}) +
           bytes({128 + 5, 32, 3, 9, 10, 11}) + bytes({128 + 8, 129});
}

TEST(HdrLoader, ReadsRunsAndLiteralsByChannel)
{
    Decoded got = decodeWith(loader, hdr("-Y 1 +X 8", rleLine()));
    ASSERT_TRUE(got.image) << got.error;
    std::vector<double> have = samplesOf(*got.image);
    const double blue[8] = {32, 32, 32, 32, 32, 9, 10, 11};
    for (int x = 0; x < 8; x++) {
        EXPECT_DOUBLE_EQ(have[3 * x], (x + 1) / 128.0);
        EXPECT_DOUBLE_EQ(have[3 * x + 1], 0.5);
        EXPECT_DOUBLE_EQ(have[3 * x + 2], blue[x] / 128.0);
    }
    EXPECT_EQ(got.image->getDescription(), "HDR, RLE");
}

TEST(HdrLoader, ReadsEachLineAsItIsStored)
{
    std::string flat;
    for (int x = 0; x < 8; x++)
        flat += rgbe(100, 0, 0, 129);
    Decoded got = decodeWith(loader, hdr("-Y 2 +X 8", rleLine() + flat));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getDescription(), "HDR, RLE and flat lines");
    std::vector<double> have = samplesOf(*got.image);
    EXPECT_DOUBLE_EQ(have[0], 100 / 128.0);        // the bottom row: the flat line
    EXPECT_DOUBLE_EQ(have[8 * 3], 1 / 128.0);      // the top row: the run-length one
}

TEST(HdrLoader, ExponentZeroIsBlackAndRgbeSignatureIsRead)
{
    Decoded got = decodeWith(loader, hdr("-Y 1 +X 1", rgbe(200, 200, 200, 0), "#?RGBE\nEXPOSURE=2\n"));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(samplesOf(*got.image), (std::vector<double>{0, 0, 0}));
}

TEST(HdrLoader, CutsAreRefused)
{
    std::string file = hdr("-Y 2 +X 8", rleLine() + rleLine());
    for (size_t n = 0; n < file.size(); n++) {
        Decoded got = decodeWith(loader, file.substr(0, n));
        EXPECT_FALSE(got.image) << n;
        EXPECT_EQ(got.error.compare(0, 5, "HDR: "), 0) << n << ": " << got.error;
    }
}

std::vector<Refused> refused()
{
    return {
        {"other signature", "#?PFM\n\n-Y 1 +X 1\n" + rgbe(1, 1, 1, 1),
         "HDR: the file does not start with \"#?RADIANCE\" or \"#?RGBE\""},
        {"XYZE", hdr("-Y 1 +X 1", rgbe(1, 1, 1, 1), "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n"),
         "HDR: format \"32-bit_rle_xyze\" is not read"},
        {"no blank line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n",
         "HDR: the header does not end with an empty line"},
        {"bad resolution", hdr("-Y 1 +Y 1", rgbe(1, 1, 1, 1)),
         "HDR: no resolution line (\"-Y height +X width\") after the header"},
        {"zero size", hdr("-Y 0 +X 4", ""), "HDR: image of 4 x 0 has no pixels"},
        {"too short to allocate", hdr("-Y 100000 +X 100000", rgbe(1, 1, 1, 1)),
         "HDR: 4 bytes of data cannot hold 100000 scanlines of 100000 pixels"},
        {"line of another length", hdr("-Y 1 +X 9", bytes({2, 2, 0, 8}) + std::string(40, '\x81')),
         "HDR: scanline 1 declares 8 pixels where the image has 9"},
        {"run past the line", hdr("-Y 1 +X 8", bytes({2, 2, 0, 8, 128 + 9, 1}) + std::string(40, '\x01')),
         "HDR: a run of 9 runs past the end of scanline 1"},
        {"zero literal", hdr("-Y 1 +X 8", bytes({2, 2, 0, 8, 0}) + std::string(40, '\x01')),
         "HDR: a literal of 0 runs past the end of scanline 1"},
    };
}

TEST(HdrLoader, RefusesWithAReason)
{
    expectRefused(loader, refused());
}

} // namespace
