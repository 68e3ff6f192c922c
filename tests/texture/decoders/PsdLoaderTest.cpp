/*
 * Checks the PSD decoder with fixtures, with small files assembled byte by byte, and with files it
 * must refuse. The psd helper writes a complete file around given image data, so a case states
 * just the header values it is about. Both table-driven suites decode first, stop if there is no
 * image, and then compare samples listed from the bottom row up. The refusal cases compare the
 * exact message, and the last test cuts fixtures at each length.
 */
#include "texture/decoders/PsdLoader.h"

#include "texture/Texture.h"

#include "support/DecoderCases.h"
#include "support/WideSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vitrel::PsdLoader;
using namespace vitrel::test;

namespace {

PsdLoader loader;

// PSD numbers are big-endian, so the high byte goes first.
std::string be16(int v)
{
    return bytes({v >> 8, v});
}

// The parts go in unmasked, so bytes has to keep the low eight bits of each: 30000, or 0x7530,
// becomes 0, 0, 0x75, 0x30. For the same reason a side above 2^31, which turns negative on its way
// through psd's int parameters, still ends up as the right four bytes.
std::string be32(long long v)
{
    return bytes({static_cast<int>(v >> 24), static_cast<int>(v >> 16), static_cast<int>(v >> 8),
                  static_cast<int>(v)});
}

// A file: the header, empty colour mode, resource and layer sections, the compression word
// and the image data.
std::string psd(int channels, int width, int height, int depth, int mode, int compression,
                const std::string& data, int version = 1)
{
    // The height comes before the width in the file, the reverse of the parameter order. The
    // header ends after the mode, at 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes; three zero section
    // lengths and the compression word put the data at byte 40.
    return "8BPS" + be16(version) + std::string(6, '\0') + be16(channels) + be32(height) +
           be32(width) + be16(depth) + be16(mode) + be32(0) + be32(0) + be32(0) +
           be16(compression) + data;
}

struct Written {
    const char* name;
    const char* file;
    int components;
    vitrel::ChannelType channel;
    const char* description;
};

// The CMYK file is expected to have three components, as its four inks are turned into RGB.
const Written written[] = {
    {"RgbRaw", "psd/rgb-raw.psd", 3, vitrel::ChannelType::u8, "PSD, RGB, 8-bit"},
    {"RgbRle", "psd/rgb-rle.psd", 3, vitrel::ChannelType::u8, "PSD, RGB, 8-bit, RLE"},
    {"RgbAlphaRle", "psd/rgba-rle.psd", 4, vitrel::ChannelType::u8, "PSD, RGB and alpha, 8-bit, RLE"},
    {"Rgb16Rle", "psd/rgb16-rle.psd", 3, vitrel::ChannelType::u16, "PSD, RGB, 16-bit, RLE"},
    {"CmykRaw", "psd/cmyk-raw.psd", 3, vitrel::ChannelType::u8, "PSD, CMYK, 8-bit"},
};

class PsdWritten : public testing::TestWithParam<Written> {};

// ImageMagick's files hold the picture's samples (16-bit ones as v * 257); its CMYK ones
// come back to RGB within one level.
TEST_P(PsdWritten, DecodesToTheSamplesWritten)
{
    const Written& c = GetParam();
    Decoded got = decodeWith(loader, dataFile(c.file));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getDescription(), c.description);
    EXPECT_EQ(got.image->getNumComponents(), c.components);
    EXPECT_EQ(got.image->getChannelType(), c.channel);
    std::vector<double> want = expectedRows(4, 3, c.components, smallSample);
    std::vector<double> have = samplesOf(*got.image);
    // The loop below indexes both vectors by the size of want, so a difference in length has to
    // end the test here.
    ASSERT_EQ(have.size(), want.size());
    // 257 is 65535 / 255, so it takes 255 exactly to 65535.
    double scale = c.channel == vitrel::ChannelType::u16 ? 257 : 1;
    // The tolerance hangs on the case's name: renaming CmykRaw would demand exact samples of it.
    // The std::string makes this a comparison of text, not of pointers.
    double tolerance = std::string(c.name) == "CmykRaw" ? 1 : 0;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(have[i], want[i] * scale, tolerance) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, PsdWritten, testing::ValuesIn(written),
                         [](const testing::TestParamInfo<Written>& i) { return i.param.name; });

// The expected greys are written out with the bottom row first, so the picture's top row, 36 to
// 63, comes last.
TEST(PsdLoader, GreyFromImageMagick)
{
    Decoded got = decodeWith(loader, dataFile("psd/grey-rle.psd"));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getNumComponents(), 1);
    EXPECT_EQ(samplesOf(*got.image),
              (std::vector<double>{175, 184, 193, 202, 105, 114, 124, 133, 36, 45, 54, 63}));
}

struct Inline {
    const char* name;
    std::string file;
    int components;
    std::vector<double> samples;   // rows from the bottom
};

// In the PackBits case the leading 5 is the row's byte count, no-op included, and a header of -2
// means 1 + 2 = 3 copies. Of five channels in RGB mode the first three are colour, the fourth is
// alpha and the fifth is dropped; in CMYK mode the fifth is the alpha. In CmykInverted the first
// pixel reads 255, 128, 255, 255 across the planes, and a K of 255 adds no black, which leaves RGB
// 255, 128, 255.
std::vector<Inline> inlines()
{
    return {
        // Two rows, top first in the file: channel planes one after another.
        {"RawGreyRowsTopFirst", psd(1, 2, 2, 8, 1, 0, bytes({1, 2, 3, 4})), 1, {3, 4, 1, 2}},
        {"GreyAlpha", psd(2, 1, 1, 8, 1, 0, bytes({7, 99})), 2, {7, 99}},
        {"ExtraChannelsPassedOver", psd(5, 1, 1, 8, 3, 0, bytes({1, 2, 3, 4, 5})), 4, {1, 2, 3, 4}},
        // PackBits: a run of 3 (header -2), then a literal of 1 (header 0); the no-op -128.
        {"PackBitsRunsAndLiterals", psd(1, 4, 1, 8, 1, 1, be16(5) + bytes({0x80, 0xFE, 9, 0, 8})), 1,
         {9, 9, 9, 8}},
        {"Raw16Bit", psd(1, 1, 1, 16, 1, 0, bytes({0x12, 0x34})), 1, {0x1234}},
        // CMYK stored as 255 - ink, plane by plane: half magenta ink, then K 0 (full black).
        {"CmykInverted", psd(4, 2, 1, 8, 4, 0, bytes({255, 0, 128, 0, 255, 0, 255, 0})), 3,
         {255, 128, 255, 0, 0, 0}},
        {"CmykAlpha", psd(5, 1, 1, 8, 4, 0, bytes({255, 255, 255, 255, 77})), 4, {255, 255, 255, 77}},
    };
}

class PsdInline : public testing::TestWithParam<Inline> {};

TEST_P(PsdInline, Decodes)
{
    const Inline& c = GetParam();
    Decoded got = decodeWith(loader, c.file);
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getNumComponents(), c.components);
    EXPECT_EQ(samplesOf(*got.image), c.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, PsdInline, testing::ValuesIn(inlines()),
                         [](const testing::TestParamInfo<Inline>& i) { return i.param.name; });

// Each file gets past the checks that come before the one it is aimed at: the wrong signature has
// 44 bytes, so it is not too short, and the section case keeps the whole 26-byte header before
// claiming 100 bytes. The sides past 2^30 multiply to about 1.44e19, beyond a signed 64-bit
// number, so they must be caught before multiplying. The PackBits rows make 3 bytes where 4 are
// due, and 4 where 2 are due.
std::vector<Refused> refused()
{
    return {
        {"short", "8BPS", "PSD: file of 4 bytes is shorter than its 26-byte header"},
        {"other signature", "8BPX" + std::string(40, '\0'), "PSD: the file does not start with \"8BPS\""},
        {"PSB", psd(1, 1, 1, 8, 1, 0, bytes({0}), 2), "PSD: version 2 (PSB, the large document format) is not read"},
        {"indexed", psd(1, 1, 1, 8, 2, 0, bytes({0})), "PSD: colour mode 2 is not read (only greyscale, RGB and CMYK)"},
        {"too few channels", psd(2, 1, 1, 8, 3, 0, bytes({0, 0})), "PSD: 2 channels in RGB mode"},
        {"32-bit", psd(1, 1, 1, 32, 1, 0, bytes({0, 0, 0, 0})), "PSD: depth of 32 bits a channel is not read"},
        {"section past the end", psd(1, 1, 1, 8, 1, 0, "").substr(0, 26) + be32(100),
         "PSD: the colour mode data section runs past the end of the file"},
        {"compression 2", psd(1, 1, 1, 8, 1, 2, bytes({0})), "PSD: compression method 2 is not read"},
        {"no pixels", psd(1, 0, 1, 8, 1, 0, ""), "PSD: image of 0 x 1 has no pixels"},
        {"huge", psd(3, 30000, 30000, 8, 3, 0, bytes({0})),
         "PSD: image of 30000 x 30000 exceeds the limit of 2^28 pixels"},
        {"sides past 2^30", psd(1, 0xD4B3C400LL, 0xF0600000LL, 8, 1, 0, bytes({0})),
         "PSD: image of 3568550912 x 4032823296 exceeds the pixel limit"},
        {"short raw", psd(3, 100, 100, 8, 3, 0, bytes({0})),
         "PSD: 1 bytes of image data cannot hold 3 channels of 100 x 100"},
        {"counts past the data", psd(1, 2, 1, 8, 1, 1, be16(9) + bytes({1, 1, 1})),
         "PSD: the rows' 9 bytes run past the end of the file"},
        {"row too short", psd(1, 4, 1, 8, 1, 1, be16(2) + bytes({0xFE, 9})),
         "PSD: PackBits row 1 of channel 1 does not make a row of 4 bytes"},
        {"row too long", psd(1, 2, 1, 8, 1, 1, be16(2) + bytes({0xFD, 9})),
         "PSD: PackBits row 1 of channel 1 does not make a row of 2 bytes"},
    };
}

TEST(PsdLoader, RefusesWithAReason)
{
    expectRefused(loader, refused());
}

TEST(PsdLoader, CutsAreRefused)
{
    for (const char* name : {"psd/rgba-rle.psd", "psd/cmyk-raw.psd"}) {
        std::string file = dataFile(name);
        for (size_t n = 0; n < file.size(); n++) {
            Decoded got = decodeWith(loader, file.substr(0, n));
            if (got.image)   // ImageMagick leaves bytes after the channels read
                continue;
            // An empty error fails here too, so a cut without an image must come with a reason.
            EXPECT_EQ(got.error.compare(0, 5, "PSD: "), 0) << name << " cut at " << n;
        }
        // The loop accepts any cut that yields an image, so on its own it would pass a decoder
        // that refused nothing. Half a file has lost samples that are needed and must fail.
        Decoded whole = decodeWith(loader, file.substr(0, file.size() / 2));
        EXPECT_FALSE(whole.image) << name;
    }
}

} // namespace
