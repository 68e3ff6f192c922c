/*
 * Checks the PNM decoder from the outside: a file goes in as a string, and the image's samples or
 * the error text are compared with values worked out here. Fixtures and files spelled out inline
 * run as parameterized tests, so a table row shows up as a test of its own, while refusals and cut
 * files run as loops inside one test. A single loader serves them all, so no decode may depend on
 * the one before it. Expected samples run from the bottom row up, whereas a PNM file stores its
 * top row first.
 */
#include "texture/decoders/PnmLoader.h"

#include "texture/Texture.h"

#include "support/DecoderCases.h"
#include "support/WideSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vitrel::PnmLoader;
using namespace vitrel::test;

namespace {

PnmLoader loader;

// ImageMagick's grey for the 4 x 3 picture (rows top first), and the thresholded bitmap.
const std::vector<double> greyTopFirst = {36, 45, 54, 63, 105, 114, 124, 133, 175, 184, 193, 202};
// The threshold falls between 124 and 133, so the last grey of the middle row and the whole bottom
// row turn white.
const std::vector<double> bitsTopFirst = {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255};

// Returns one-component rows from the bottom, given rows top first.
std::vector<double> flipGrey(const std::vector<double>& top)
{
    std::vector<double> out;
    // The bounds fix the picture at three rows of four. Row 2 goes out first, so the greys begin
    // 175, 184, 193, 202 and end 36, 45, 54, 63.
    for (int y = 2; y >= 0; y--)
        out.insert(out.end(), top.begin() + 4 * y, top.begin() + 4 * y + 4);
    return out;
}

// Returns the colour samples scaled from 0 to 255 to 0 to top, as the writers round them.
std::vector<double> colour(int components, double top, double maxval = 0)
{
    std::vector<double> out = expectedRows(4, 3, components, smallSample);
    for (double& v : out) {
        // A maxval that is not a multiple of 255 costs two roundings, and both must be repeated to
        // match exactly. With maxval 1000 and top 65535, a sample of 128 is stored as 502 and read
        // back as 32899, where direct scaling would give 32896. A maxval of 0 skips this step.
        if (maxval > 0)
            v = static_cast<int>(v * maxval / 255 + 0.5);   // the writer's sample
        double range = maxval > 0 ? maxval : 255;
        v = static_cast<int>(v * top / range + 0.5);
    }
    return out;
}

struct Written {
    const char* name;
    const char* file;
    int components;
    vitrel::ChannelType channel;
    std::vector<double> samples;
    // Null leaves the description unchecked.
    const char* description;
};

std::vector<Written> written()
{
    using vitrel::ChannelType;
    return {
        {"PpmRaw", "pnm/rgb-raw.ppm", 3, ChannelType::u8, colour(3, 255), "PPM, raw, maxval 255"},
        {"PpmPlain", "pnm/rgb-plain.ppm", 3, ChannelType::u8, colour(3, 255), "PPM, plain, maxval 255"},
        {"PpmPlainNetpbm", "pnm/rgb-netpbm-plain.ppm", 3, ChannelType::u8, colour(3, 255), nullptr},
        {"PpmRaw16", "pnm/rgb-raw16.ppm", 3, ChannelType::u16, colour(3, 65535), "PPM, raw, maxval 65535"},
        {"PpmMaxval1000", "pnm/rgb-max1000.ppm", 3, ChannelType::u16, colour(3, 65535, 1000),
         "PPM, raw, maxval 1000"},
        {"PgmRaw", "pnm/grey-raw.pgm", 1, ChannelType::u8, flipGrey(greyTopFirst), "PGM, raw, maxval 255"},
        {"PgmPlain", "pnm/grey-plain.pgm", 1, ChannelType::u8, flipGrey(greyTopFirst), nullptr},
        {"PbmRaw", "pnm/bits-raw.pbm", 1, ChannelType::u8, flipGrey(bitsTopFirst), "PBM, raw"},
        {"PbmPlain", "pnm/bits-plain.pbm", 1, ChannelType::u8, flipGrey(bitsTopFirst), "PBM, plain"},
        {"PamRgbAlpha", "pnm/rgba.pam", 4, ChannelType::u8, colour(4, 255), "PAM, RGB_ALPHA, maxval 255"},
    };
}

class PnmWritten : public testing::TestWithParam<Written> {};

TEST_P(PnmWritten, DecodesToTheSamplesWritten)
{
    const Written& c = GetParam();
    Decoded got = decodeWith(loader, dataFile(c.file));
    // Ends the test on a failed decode, since the checks below dereference the image.
    ASSERT_TRUE(got.image) << got.error;
    if (c.description)
        EXPECT_EQ(got.image->getDescription(), c.description);
    EXPECT_EQ(got.image->getNumComponents(), c.components);
    EXPECT_EQ(got.image->getChannelType(), c.channel);
    EXPECT_EQ(samplesOf(*got.image), c.samples);
}

// GoogleTest builds the test names from these, so a row's name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PnmWritten, testing::ValuesIn(written()),
                         [](const testing::TestParamInfo<Written>& i) { return i.param.name; });

// Inline files: comments, odd spacing, scaling and the PAM tuple types.
struct Inline {
    const char* name;
    std::string file;
    // The height has no field: a wrong one shows up as a wrong number of samples.
    int width;
    int components;
    std::vector<double> samples;   // rows from the bottom
};

// Samples scale by their share of maxval: 50 of 100 is 127.5, rounded to 128; 200 is held to 100
// first and gives 255; 5 of 15 gives 85. In P1 and P4 a set bit is black, so the top row 101 reads
// 0, 255, 0, while in PAM's BLACKANDWHITE a 1 is white. In the padded case a row takes a whole
// byte: 0xA0 is 101 and five unused bits.
std::vector<Inline> inlines()
{
    return {
        {"CommentsAnywhereInTheHeader", "P2 # grey\n2 # width\n#x\n1 3\n0 3", 2, 1, {0, 255}},
        {"PlainBitsNeedNoSpaces", "P1\n3 2\n101\n010", 3, 1, {255, 0, 255, 0, 255, 0}},
        {"SamplesAboveMaxvalAreMaxval", "P5 2 1 100\n" + bytes({50, 200}), 2, 1, {128, 255}},
        {"RawBitRowsArePadded", "P4 3 2\n" + bytes({0xA0, 0x40}), 3, 1, {255, 0, 255, 0, 255, 0}},
        {"PlainSixteenBit", "P2 1 2 65535\n1\n65535", 1, 1, {65535, 1}},
        {"PamBlackAndWhite", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                                 bytes({0, 1}), 2, 1, {0, 255}},
        {"PamGreyAlpha", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
                             bytes({9, 200}), 1, 2, {9, 200}},
        {"PamWithoutTupleType", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 15\nENDHDR\n" + bytes({15, 0, 5}),
         1, 3, {255, 0, 85}},
    };
}

class PnmInline : public testing::TestWithParam<Inline> {};

TEST_P(PnmInline, Decodes)
{
    const Inline& c = GetParam();
    Decoded got = decodeWith(loader, c.file);
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getWidth(), c.width);
    EXPECT_EQ(got.image->getNumComponents(), c.components);
    EXPECT_EQ(samplesOf(*got.image), c.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, PnmInline, testing::ValuesIn(inlines()),
                         [](const testing::TestParamInfo<Inline>& i) { return i.param.name; });

// The prefix of a message shows how far reading got: PNM until the signature is known, then the
// format's own name. The short raw file needs 2 x 1 x 3 = 6 bytes and has 5. The huge plain one
// asks for 10000000000 samples, more than 32 bits can hold, so its message comes out right only if
// the count is kept in a wider type.
std::vector<Refused> refused()
{
    return {
        {"other signature", "P8 1 1 255\n" + bytes({0}), "PNM: the file does not start with \"P1\" to \"P7\""},
        {"no space after the signature", "P51 1 255\n" + bytes({0}), "PGM: no white space after the signature"},
        {"header ends", "P6 1 1", "PPM: the header ends early or holds something that is not a number"},
        {"maxval 0", "P5 1 1 0\n" + bytes({0}), "PGM: maximum value 0 is not within 1 to 65535"},
        {"maxval too large", "P5 1 1 65536\n" + bytes({0, 0}), "PGM: maximum value 65536 is not within 1 to 65535"},
        {"no pixels", "P5 0 1 255\n", "PGM: image of 0 x 1 has no pixels"},
        {"short raw data", "P6 2 1 255\n" + bytes({1, 2, 3, 4, 5}), "PPM: 5 bytes of data cannot hold 6 samples"},
        {"huge plain", "P2 100000 100000 255\n1 2 3", "PGM: 5 bytes of data cannot hold 10000000000 samples"},
        {"bad plain sample", "P2 2 1 255\n1 x 3",
         "PGM: data ends, or holds something that is not a sample, in row 1 of 1"},
        {"unknown tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + bytes({0}),
         "PAM: tuple type \"CMYK\" is not read"},
        {"depth of another type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + bytes({0, 0}),
         "PAM: tuple type RGB has depth 3, not 2"},
        {"no ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\n", "PAM: the header ends before ENDHDR"},
        {"missing field", "P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + bytes({0}),
         "PAM: the header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL"},
    };
}

TEST(PnmLoader, RefusesWithAReason)
{
    expectRefused(loader, refused());
}

TEST(PnmLoader, CutsAreRefused)
{
    for (const char* name : {"pnm/rgb-raw16.ppm", "pnm/rgb-plain.ppm", "pnm/rgba.pam", "pnm/bits-raw.pbm"}) {
        std::string file = dataFile(name);
        // A plain file's last sample may lose digits and still be a number.
        size_t whole = std::string(name).find("plain") != std::string::npos ? file.size() - 4 : file.size();
        // Cuts run from the empty file to one byte short of the end, or five bytes short for the
        // plain file. The full length is left out because it decodes.
        for (size_t n = 0; n < whole; n++) {
            Decoded got = decodeWith(loader, file.substr(0, n));
            EXPECT_FALSE(got.image) << name << " cut at " << n;
            EXPECT_FALSE(got.error.empty()) << name << " cut at " << n;
        }
    }
}

} // namespace
