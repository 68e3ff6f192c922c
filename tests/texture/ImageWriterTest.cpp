/*
 * Encodes small pictures as PNG and TGA and checks them by decoding the bytes again with the
 * framework's loaders. PixelRows describes the caller's pixels by pointer, size, components, row
 * order and channel depth; an encoder turns it into a byte vector, or returns false and leaves its
 * reason in lastError. Tables drive the 8-bit round trips, the refused shapes and the 16-bit PNG
 * samples. The remaining tests cover the choice of format by name, writing to disk and unsupported
 * channel depths.
 */
#include "core/Error.h"
#include "files/Data.h"
#include "support/TempDir.h"
#include "texture/ImageWriter.h"
#include "texture/Texture.h"
#include "texture/decoders/PngLoader.h"
#include "texture/decoders/TgaLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vitrel::ImageFileFormat;
using vitrel::PixelRows;
using vitrel::RowOrder;

// A picture of 3 x 2 pixels whose every byte differs, top row first.
std::vector<unsigned char> pattern(int components)
{
    // At most 24 bytes are needed (four components). The values wrap past 255, as byte 23 gives 17
    // + 299 = 316, stored as 60, but stay distinct because 13 shares no factor with 256.
    std::vector<unsigned char> pixels(static_cast<size_t>(3 * 2 * components));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(17 + i * 13);
    return pixels;
}

// Decodes a written file with the framework's own decoder of that format.
std::unique_ptr<vitrel::Texture> decode(std::vector<unsigned char>& file, ImageFileFormat format)
{
    vitrel::Data data(file.data(), static_cast<int>(file.size()));
    // The loaders return a raw pointer that the caller owns, null when decoding fails, so tests
    // check the result before using it.
    if (format == ImageFileFormat::png)
        return std::unique_ptr<vitrel::Texture>(vitrel::PngLoader().load(data));
    return std::unique_ptr<vitrel::Texture>(vitrel::TgaLoader().load(data));
}

// Returns the pixels as a decoder of `components` holds them: grey spread over red, green
// and blue where it gives colour for grey files (the TGA decoder does, and the PNG decoder
// for grey with alpha).
std::vector<unsigned char> widened(const std::vector<unsigned char>& pixels, int from, int to)
{
    if (from == to)
        return pixels;
    std::vector<unsigned char> wide;
    // Each step consumes one source pixel, so `from` must be 1 or 2 here. The grey-alpha pair 17,
    // 30 becomes 17, 17, 17, 30, and a lone grey 17 becomes 17, 17, 17.
    for (size_t i = 0; i < pixels.size(); i += static_cast<size_t>(from)) {
        wide.insert(wide.end(), 3, pixels[i]);
        if (from == 2)
            wide.push_back(pixels[i + 1]);
    }
    return wide;
}

struct RoundTrip {
    const char* name;
    ImageFileFormat format;
    int components;
    RowOrder order;
};

// Both formats run through one to four components top row first, then once bottom row first, so
// that the two row orders are told apart.
const RoundTrip roundTrips[] = {
    {"PngGrey", ImageFileFormat::png, 1, RowOrder::topFirst},
    {"PngGreyAlpha", ImageFileFormat::png, 2, RowOrder::topFirst},
    {"PngRgb", ImageFileFormat::png, 3, RowOrder::topFirst},
    {"PngRgba", ImageFileFormat::png, 4, RowOrder::topFirst},
    {"PngRgbBottomFirst", ImageFileFormat::png, 3, RowOrder::bottomFirst},
    {"TgaGrey", ImageFileFormat::tga, 1, RowOrder::topFirst},
    {"TgaGreyAlpha", ImageFileFormat::tga, 2, RowOrder::topFirst},
    {"TgaRgb", ImageFileFormat::tga, 3, RowOrder::topFirst},
    {"TgaRgba", ImageFileFormat::tga, 4, RowOrder::topFirst},
    {"TgaRgbaBottomFirst", ImageFileFormat::tga, 4, RowOrder::bottomFirst},
};

class ImageWriterRoundTrip : public testing::TestWithParam<RoundTrip> {};

// What is written reads back through the framework's decoder as the same pixels: the decoded
// image holds its bottom row first, so the top row given lands in row 1 unless the rows were
// given bottom first.
TEST_P(ImageWriterRoundTrip, DecodesToThePixelsGiven)
{
    const RoundTrip& c = GetParam();
    std::vector<unsigned char> pixels = pattern(c.components);
    PixelRows rows;
    rows.pixels = pixels.data();
    rows.width = 3;
    rows.height = 2;
    rows.components = c.components;
    rows.order = c.order;
    std::vector<unsigned char> file;
    ASSERT_TRUE(c.format == ImageFileFormat::png ? vitrel::encodePng(rows, file)
                                                 : vitrel::encodeTga(rows, file))
        << vitrel::lastError();

    std::unique_ptr<vitrel::Texture> image = decode(file, c.format);
    ASSERT_TRUE(image) << vitrel::lastError();
    ASSERT_EQ(image->getWidth(), 3);
    ASSERT_EQ(image->getHeight(), 2);
    const int components = image->getNumComponents();
    // Three or four components must come back unchanged. For grey input this line accepts any
    // count, and the next one narrows it to the same count or two more: 1 may become 3, and 2 may
    // become 4.
    ASSERT_EQ(components, c.components < 3 ? components : c.components);
    ASSERT_TRUE(components == c.components || components == c.components + 2);
    // Replaces the buffer that rows.pixels points into, so `rows` must not be encoded again after
    // this.
    pixels = widened(pixels, c.components, components);
    // Rows are compared without padding: three RGB pixels take 9 bytes, and the next row starts at
    // byte 9.
    const size_t rowBytes = static_cast<size_t>(3 * components);
    const unsigned char* decoded = image->getData();
    for (int y = 0; y < 2; y++) {
        // Decoded row 0 is the bottom one. That is given row 1 when the top came first, and given
        // row 0 when the bottom did.
        const int given = c.order == RowOrder::bottomFirst ? y : 1 - y;
        EXPECT_EQ(std::vector<unsigned char>(decoded + rowBytes * y, decoded + rowBytes * (y + 1)),
                  std::vector<unsigned char>(pixels.begin() + rowBytes * given,
                                             pixels.begin() + rowBytes * (given + 1)))
            << "decoded row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageWriterRoundTrip, testing::ValuesIn(roundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.name);
                         });

struct Refusal {
    const char* name;
    int width;
    int height;
    int components;
    bool png;  // whether PNG refuses it (TGA refuses every case)
    const char* reason;
};

// TGA stores each side in 16 bits, so 65535 is its limit and 65536 is one too many, while PNG has
// 32-bit sides and accepts it.
const Refusal refusals[] = {
    {"NoWidth", 0, 2, 3, true, "no image of 0 x 2 pixels of 3 components can be written"},
    {"NoHeight", 2, 0, 3, true, "no image of 2 x 0 pixels of 3 components can be written"},
    {"NoComponents", 2, 2, 0, true, "no image of 2 x 2 pixels of 0 components can be written"},
    {"FiveComponents", 2, 2, 5, true, "no image of 2 x 2 pixels of 5 components can be written"},
    {"WiderThanTga", 65536, 1, 1, false,
     "no image of 65536 x 1 pixels of 1 components can be written"},
};

class ImageWriterRefusal : public testing::TestWithParam<Refusal> {};

// A shape a format cannot hold gives false, an empty file and the reason, naming the format.
TEST_P(ImageWriterRefusal, SaysWhy)
{
    const Refusal& c = GetParam();
    // Large enough for the 65536 x 1 case, whose pixels PNG really encodes; the other cases are
    // refused.
    std::vector<unsigned char> pixels(static_cast<size_t>(65536 * 4), 0);
    PixelRows rows;
    rows.pixels = pixels.data();
    rows.width = c.width;
    rows.height = c.height;
    rows.components = c.components;
    // Starts with five bytes in it, so an empty vector afterwards proves that the refusal cleared
    // it. It is refilled before the PNG call for the same reason.
    std::vector<unsigned char> file(5, 1);
    EXPECT_FALSE(vitrel::encodeTga(rows, file));
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(std::string(vitrel::lastError()), std::string("TGA: ") + c.reason);
    file.assign(5, 1);
    EXPECT_EQ(vitrel::encodePng(rows, file), !c.png);
    if (c.png) {
        EXPECT_TRUE(file.empty());
        EXPECT_EQ(std::string(vitrel::lastError()), std::string("PNG: ") + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ImageWriterRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImageWriter, TheNameChoosesTheFormat)
{
    EXPECT_EQ(vitrel::imageFileFormatFor("shot.png"), ImageFileFormat::png);
    EXPECT_EQ(vitrel::imageFileFormatFor("dir/SHOT.PnG"), ImageFileFormat::png);
    EXPECT_EQ(vitrel::imageFileFormatFor("shot.tga"), ImageFileFormat::tga);
    // PNG is chosen only by a ".png" ending in any case. A name with no dot, with another ending
    // after it, or a null pointer falls back to TGA.
    EXPECT_EQ(vitrel::imageFileFormatFor("shot"), ImageFileFormat::tga);
    EXPECT_EQ(vitrel::imageFileFormatFor("png"), ImageFileFormat::tga);
    EXPECT_EQ(vitrel::imageFileFormatFor("shot.png.bak"), ImageFileFormat::tga);
    EXPECT_EQ(vitrel::imageFileFormatFor(nullptr), ImageFileFormat::tga);
}

// A file is written whole, replacing a longer one; a name that cannot be created, or rows
// that cannot be encoded, fail with the name in the reason and leave no file.
TEST(ImageWriter, WritesFilesAndSaysWhyNot)
{
    vitrel::test::TempDir dir;
    // Far longer than the encoded picture, so old bytes left at the end would make the comparison
    // below fail.
    const std::string name = dir.write("shot.png", std::string(10000, 'x'));
    std::vector<unsigned char> pixels = pattern(3);
    PixelRows rows;
    rows.pixels = pixels.data();
    rows.width = 3;
    rows.height = 2;
    rows.components = 3;
    ASSERT_TRUE(vitrel::writeImageFile(name.c_str(), rows, ImageFileFormat::png))
        << vitrel::lastError();
    std::vector<unsigned char> expected;
    // Encoding the same rows again gives the expected bytes. The string is built from the whole
    // range because PNG data contains zero bytes.
    ASSERT_TRUE(vitrel::encodePng(rows, expected));
    EXPECT_EQ(vitrel::test::readFile(name), std::string(expected.begin(), expected.end()));

    // Missing directories are not created for the caller; the write fails instead.
    const std::string missing = dir.path() + "/no/such/dir/shot.tga";
    EXPECT_FALSE(vitrel::writeImageFile(missing.c_str(), rows, ImageFileFormat::tga));
    EXPECT_EQ(std::string(vitrel::lastError()), missing + ": the file cannot be created");

    const std::string bad = dir.path() + "/bad.tga";
    rows.components = 7;
    EXPECT_FALSE(vitrel::writeImageFile(bad.c_str(), rows, ImageFileFormat::tga));
    // The encoder's own reason, with its format prefix, is kept and the file name is put in front.
    EXPECT_EQ(std::string(vitrel::lastError()),
              bad + ": TGA: no image of 3 x 2 pixels of 7 components can be written");
    EXPECT_EQ(vitrel::test::readFile(bad), "");
}

struct WideCase {
    const char* name;
    int components;
    RowOrder order;
};

const WideCase wideCases[] = {
    {"Grey", 1, RowOrder::topFirst},
    {"GreyAlpha", 2, RowOrder::topFirst},
    {"Rgb", 3, RowOrder::topFirst},
    {"RgbaBottomFirst", 4, RowOrder::bottomFirst},
};

class ImageWriterSixteenBits : public testing::TestWithParam<WideCase> {};

// 16-bit samples in the machine's order come back from the framework's PNG decoder as the
// same 16-bit values, both bytes of each kept (grey with alpha widened as the decoder does).
TEST_P(ImageWriterSixteenBits, PngKeepsEverySample)
{
    const WideCase& c = GetParam();
    std::vector<unsigned short> samples(static_cast<size_t>(3 * 2 * c.components));
    // The samples start 0x0102, 0x1213, 0x2324. The two bytes of these differ, so swapping them or
    // dropping the low one would show.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<unsigned short>(0x0102 + i * 0x1111);
    PixelRows rows;
    // The pointer is typed as bytes, and bitsPerChannel below tells the encoder to read pairs. PNG
    // stores the high byte first, so on a little-endian machine 0x0102 lies in memory as 02 01 and
    // goes into the file as 01 02.
    rows.pixels = reinterpret_cast<const unsigned char*>(samples.data());
    rows.width = 3;
    rows.height = 2;
    rows.components = c.components;
    rows.order = c.order;
    rows.bitsPerChannel = 16;
    std::vector<unsigned char> file;
    ASSERT_TRUE(vitrel::encodePng(rows, file)) << vitrel::lastError();

    std::unique_ptr<vitrel::Texture> image = decode(file, ImageFileFormat::png);
    ASSERT_TRUE(image) << vitrel::lastError();
    // Must hold before the data is read as 16-bit values below; an 8-bit image would have only
    // half the bytes.
    ASSERT_EQ(image->getChannelType(), vitrel::ChannelType::u16);
    const int components = image->getNumComponents();
    ASSERT_EQ(components, c.components == 2 ? 4 : c.components);
    const unsigned short* decoded = reinterpret_cast<const unsigned short*>(image->getData());
    for (int y = 0; y < 2; y++) {
        const int given = c.order == RowOrder::bottomFirst ? y : 1 - y;
        for (int x = 0; x < 3; x++) {
            // Input and output are indexed with their own component counts. For grey with alpha,
            // pixel 2 of given row 1 starts at sample (3 + 2) * 2 = 10, while pixel 2 of decoded
            // row 0 starts at 2 * 4 = 8.
            const unsigned short* in = &samples[static_cast<size_t>((given * 3 + x) * c.components)];
            const unsigned short* out = decoded + (y * 3 + x) * components;
            for (int k = 0; k < components; k++) {
                // For widened grey with alpha, channels 0 to 2 all compare with the grey sample
                // and channel 3 with the alpha; otherwise channels match one to one.
                const int from = c.components == 2 ? (k < 3 ? 0 : 1) : k;
                EXPECT_EQ(out[k], in[from]) << "pixel " << x << ", " << y << ", channel " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ImageWriterSixteenBits, testing::ValuesIn(wideCases),
                         [](const testing::TestParamInfo<WideCase>& info) {
                             return std::string(info.param.name);
                         });

// TGA holds 8-bit channels only, and PNG no depth but 8 and 16.
TEST(ImageWriter, RefusesDepthsTheFormatLacks)
{
    // Covers the largest claim made below: 2 x 2 pixels of 3 components at 16 bits are 24 bytes.
    // Only the depth is left as a ground for refusal.
    std::vector<unsigned char> pixels(64, 7);
    PixelRows rows;
    rows.pixels = pixels.data();
    rows.width = 2;
    rows.height = 2;
    rows.components = 3;
    rows.bitsPerChannel = 16;
    std::vector<unsigned char> file(5, 1);
    EXPECT_FALSE(vitrel::encodeTga(rows, file));
    EXPECT_TRUE(file.empty());
    EXPECT_STREQ(vitrel::lastError(), "TGA: channels of 16 bits cannot be written");
    rows.bitsPerChannel = 12;
    EXPECT_FALSE(vitrel::encodePng(rows, file));
    EXPECT_TRUE(file.empty());
    EXPECT_STREQ(vitrel::lastError(), "PNG: channels of 12 bits cannot be written");
}

} // namespace
