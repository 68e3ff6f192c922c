#include "texture/decoders/GifLoader.h"

#include "texture/Texture.h"

#include "support/DecoderCases.h"
#include "support/WideSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using vitrel::GifLoader;
using namespace vitrel::test;

namespace {

GifLoader firstFrame;
GifLoader allFrames(GifLoader::Frames::all);

// The four colours of the inline files' palettes.
const std::string palette = bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});

// Returns LZW data of minimum code size 2 for the indices (0 to 3), as sub-blocks and their
// terminator: a clear code before every two indices keeps every code 3 bits long.
std::string lzw(const std::vector<int>& indices)
{
    std::vector<int> codes;
    for (size_t i = 0; i < indices.size(); i++) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(indices[i]);
    }
    codes.push_back(5);
    std::string packed;
    unsigned buffer = 0;
    int count = 0;
    for (int code : codes) {
        buffer |= static_cast<unsigned>(code) << count;
        count += 3;
        while (count >= 8) {
            packed += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed += static_cast<char>(buffer & 0xFF);
    return bytes({2, static_cast<int>(packed.size())}) + packed + bytes({0});
}

// The header and logical screen with the four-colour global palette.
std::string screen(int width, int height)
{
    return "GIF89a" + le16(width) + le16(height) + bytes({0x81, 0, 0}) + palette;
}

// A graphic control extension.
std::string control(int disposal, int transparent)
{
    return bytes({0x21, 0xF9, 4, disposal << 2 | (transparent >= 0 ? 1 : 0), 0, 0,
                  transparent >= 0 ? transparent : 0, 0});
}

// An image descriptor and its data.
std::string frame(int left, int top, int width, int height, const std::vector<int>& indices,
                  int flags = 0, const std::string& local = "")
{
    return bytes({0x2C}) + le16(left) + le16(top) + le16(width) + le16(height) + bytes({flags}) +
           local + lzw(indices);
}

const std::string trailer = bytes({0x3B});

// Pixels as red, green, blue, alpha; rows of the expectations from the bottom up.
const std::vector<double> red = {255, 0, 0, 255}, green = {0, 255, 0, 255},
                          blue = {0, 0, 255, 255}, white = {255, 255, 255, 255},
                          clear = {0, 0, 0, 0};

std::vector<double> pixels(std::initializer_list<std::vector<double>> list)
{
    std::vector<double> out;
    for (const auto& p : list)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Inline {
    const char* name;
    std::string file;
    int width;
    int height;
    std::vector<double> samples;
};

std::vector<Inline> inlines()
{
    return {
        {"WholeScreen", screen(2, 2) + frame(0, 0, 2, 2, {0, 1, 2, 3}) + trailer, 2, 2,
         pixels({blue, white, red, green})},
        // A 1 x 1 frame at (1, 0) on a 2 x 2 screen: the rest is transparent black.
        {"FrameOffsetOnTheScreen", screen(2, 2) + frame(1, 0, 1, 1, {2}) + trailer, 2, 2,
         pixels({clear, clear, clear, blue})},
        {"TransparentIndexIsAlpha", screen(2, 1) + control(0, 1) + frame(0, 0, 2, 1, {1, 3}) + trailer,
         2, 1, pixels({clear, white})},
        {"LocalPaletteWins",
         screen(1, 1) + frame(0, 0, 1, 1, {0}, 0x81, bytes({9, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0})) + trailer,
         1, 1, pixels({{9, 8, 7, 255}})},
        // Rows stored 0, 2, 1 for a frame of three rows.
        {"InterlacedRows", screen(1, 3) + frame(0, 0, 1, 3, {0, 2, 1}, 0x40) + trailer, 1, 3,
         pixels({blue, green, red})},
        {"NoTrailerAfterTheFirstFrame", screen(1, 1) + frame(0, 0, 1, 1, {1}), 1, 1, pixels({green})},
    };
}

class GifInline : public testing::TestWithParam<Inline> {};

TEST_P(GifInline, DecodesTheFirstFrameOnTheScreen)
{
    const Inline& c = GetParam();
    Decoded got = decodeWith(firstFrame, c.file);
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getWidth(), c.width);
    EXPECT_EQ(got.image->getHeight(), c.height);
    EXPECT_EQ(got.image->getNumComponents(), 4);
    EXPECT_EQ(samplesOf(*got.image), c.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, GifInline, testing::ValuesIn(inlines()),
                         [](const testing::TestParamInfo<Inline>& i) { return i.param.name; });

TEST(GifLoader, EveryFrameIsALayerComposedByItsDisposal)
{
    // A 2 x 1 screen: red, green; then blue over the left pixel, to be restored to the
    // background; then white over the right, to be restored to what was before; then a
    // frame of only transparency.
    std::string file = screen(2, 1) + frame(0, 0, 2, 1, {0, 1}) + control(2, -1) +
                       frame(0, 0, 1, 1, {2}) + control(3, -1) + frame(1, 0, 1, 1, {3}) +
                       control(0, 0) + frame(0, 0, 1, 1, {0}) + trailer;
    Decoded got = decodeWith(allFrames, file);
    ASSERT_TRUE(got.image) << got.error;
    ASSERT_EQ(got.image->getLayers(), 4);
    EXPECT_EQ(got.image->getLayerKind(), vitrel::LayerKind::array);
    EXPECT_EQ(got.image->getDescription(), "GIF, global palette, 4 frames");
    EXPECT_EQ(samplesOf(*got.image, 0), pixels({red, green}));
    EXPECT_EQ(samplesOf(*got.image, 1), pixels({blue, green}));
    EXPECT_EQ(samplesOf(*got.image, 2), pixels({clear, white}));
    EXPECT_EQ(samplesOf(*got.image, 3), pixels({clear, green}));

    Decoded first = decodeWith(firstFrame, file);
    ASSERT_TRUE(first.image) << first.error;
    EXPECT_EQ(first.image->getLayers(), 1);
    EXPECT_EQ(samplesOf(*first.image), pixels({red, green}));
}

TEST(GifLoader, ImageMagicksFilesDecodeToTheirPictures)
{
    Decoded rgb = decodeWith(firstFrame, dataFile("gif/rgb.gif"));
    ASSERT_TRUE(rgb.image) << rgb.error;
    std::vector<double> want;
    for (int row = 0; row < 3; row++)
        for (int x = 0; x < 4; x++)
            for (int c = 0; c < 4; c++)
                want.push_back(c == 3 ? 255 : smallSample(x, 2 - row, c));
    EXPECT_EQ(samplesOf(*rgb.image), want);

    // Alpha thresholded at half: the pixels below it are transparent.
    Decoded rgba = decodeWith(firstFrame, dataFile("gif/rgba.gif"));
    ASSERT_TRUE(rgba.image) << rgba.error;
    std::vector<double> have = samplesOf(*rgba.image);
    for (int row = 0; row < 3; row++)
        for (int x = 0; x < 4; x++) {
            bool opaque = smallSample(x, 2 - row, 3) >= 128;
            size_t i = static_cast<size_t>(row * 4 + x) * 4;
            EXPECT_EQ(have[i + 3], opaque ? 255 : 0) << x << ", " << row;
            if (opaque)
                EXPECT_EQ(have[i], smallSample(x, 2 - row, 0));
        }

    Decoded tall = decodeWith(firstFrame, dataFile("gif/tall.gif"));
    Decoded interlaced = decodeWith(firstFrame, dataFile("gif/tall-interlaced.gif"));
    ASSERT_TRUE(tall.image && interlaced.image) << tall.error << interlaced.error;
    EXPECT_EQ(interlaced.image->getDescription(), "GIF, global palette, interlaced");
    EXPECT_EQ(samplesOf(*interlaced.image), samplesOf(*tall.image));
}

std::vector<Refused> refused()
{
    return {
        {"other signature", "GIF88a" + std::string(7, '\0'), "GIF: the file does not start with \"GIF87a\" or \"GIF89a\""},
        {"short header", "GIF89a", "GIF: file of 6 bytes is shorter than its header"},
        {"no pixels", "GIF89a" + le16(0) + le16(1) + bytes({0, 0, 0}) + trailer, "GIF: image of 0 x 1 has no pixels"},
        {"no frame", screen(1, 1) + trailer, "GIF: the file holds no frame"},
        {"ends before a frame", screen(1, 1), "GIF: the file ends before its first frame"},
        {"not a block", screen(1, 1) + bytes({0x42}), "GIF: block 0x42 is not a GIF block"},
        {"no colour table", "GIF89a" + le16(1) + le16(1) + bytes({0, 0, 0}) + frame(0, 0, 1, 1, {0}),
         "GIF: frame 1 has no colour table"},
        {"code size 12", screen(1, 1) + bytes({0x2C}) + le16(0) + le16(0) + le16(1) + le16(1) +
                             bytes({0, 12, 1, 0, 0}),
         "GIF: LZW code size 12 is above 11"},
        // After a clear code (4), code 7 is not in the table yet.
        {"code not in the table", screen(2, 1) + bytes({0x2C}) + le16(0) + le16(0) + le16(2) + le16(1) +
                                      bytes({0, 2, 2, 4 | 0 << 3 | (7 & 3) << 6, 7 >> 2, 0}),
         "GIF: code 7 is not yet in the table"},
        {"frame past the screen", screen(1, 1) + frame(0, 0, 2, 2, {3, 0, 1, 2}) + trailer,
         "GIF: frame 1, 2 x 2 at (0, 0), reaches past the 1 x 1 screen"},
        // A later frame off the screen, with a disposal to apply, is refused as well.
        {"later frame off the screen", screen(1, 1) + frame(0, 0, 1, 1, {1}) + control(2, -1) +
                                           frame(5, 3, 2, 2, {0, 0, 0, 0}) + trailer,
         "GIF: frame 2, 2 x 2 at (5, 3), reaches past the 1 x 1 screen"},
        {"data ends early", screen(2, 2) + frame(0, 0, 2, 2, {0, 1}), "GIF: frame data ends at pixel 2 of 4"},
        {"palette cut", "GIF89a" + le16(1) + le16(1) + bytes({0x81, 0, 0, 1, 2}),
         "GIF: a colour table of 4 entries is cut short"},
    };
}

TEST(GifLoader, RefusesWithAReason)
{
    std::vector<Refused> cases = refused();
    Refused later = cases.back();
    for (const Refused& c : cases)
        if (std::string(c.name) == "later frame off the screen")
            later = c;
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [](const Refused& c) { return std::string(c.name) == "later frame off the screen"; }),
                cases.end());
    expectRefused(firstFrame, cases);
    expectRefused(allFrames, {later});
}

TEST(GifLoader, CutsAreRefused)
{
    std::string file = dataFile("gif/tall-interlaced.gif");
    for (size_t n = 0; n + 1 < file.size(); n++) {
        Decoded got = decodeWith(firstFrame, file.substr(0, n));
        EXPECT_FALSE(got.image) << n;
        EXPECT_EQ(got.error.compare(0, 5, "GIF: "), 0) << n << ": " << got.error;
    }
}

} // namespace
