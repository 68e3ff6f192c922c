#include "texture/decoders/PngLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "support/DataCopy.h"
#include "support/LargestAllocation.h"
#include "support/QuietStderr.h"
#include "support/TempDir.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using vitrel::Data;
using vitrel::PngLoader;
using vitrel::Texture;

namespace {

// The fixtures are 13 x 7 pictures that follow the formulas below, x from the left and y
// from the top, as tests/data/png/make-fixtures.py wrote them.
const int width = 13;
const int height = 7;

enum Kind { Grey, GreyAlpha, Rgb, Rgba, Palette };

std::string fixture(const std::string& name)
{
    return vitrel::test::readFile(std::string(VITREL_TEST_DATA_DIR) + "/png/" + name);
}

// Decodes a copy of the bytes held in a block of exactly their size, so that any read past
// the end is caught by the address sanitizer.
std::unique_ptr<Texture> decode(const std::string& bytes)
{
    return std::unique_ptr<Texture>(PngLoader().load(*vitrel::test::dataCopy(bytes)));
}

// Decodes with libpng's messages kept off the test output.
std::unique_ptr<Texture> decodeQuietly(const std::string& bytes)
{
    vitrel::test::QuietStderr quiet;
    return decode(bytes);
}

// A sample of the given file depth reduced to 8 bits, rounded to nearest.
// Samples of every depth come out as stored: 16-bit ones stay 16 bits wide.
int to8(int depth, int sample)
{
    (void)depth;
    return sample;
}

int grey(int depth, int x, int y)
{
    if (depth == 8)
        return (x * 19 + y * 41) & 255;
    if (depth == 16)
        return (x * 4099 + y * 9173 + 255) & 0xFFFF;
    int levels = 1 << depth;
    return (x + 2 * y) % levels * 255 / (levels - 1);
}

std::vector<int> rgb(int depth, int x, int y)
{
    if (depth == 8)
        return {(x * 19 + y) & 255, (y * 36 + x) & 255, (x * y * 7) & 255};
    return {(x * 4099 + y * 301 + 17) & 0xFFFF, (y * 9173 + x * 77) & 0xFFFF,
            (x * y * 1031 + 40000) & 0xFFFF};
}

int alpha(int depth, int x, int y)
{
    return depth == 8 ? (x * y * 11 + 40) & 255 : (x * y * 2113 + 3000) & 0xFFFF;
}

std::vector<int> paletteColour(int index)
{
    return {(index * 37) & 255, (index * 91) & 255, (index * 53 + 11) & 255};
}

int paletteIndex(int depth, int x, int y)
{
    return depth == 8 ? (x * 19 + y * 41) & 255 : (x + 2 * y) % (1 << depth);
}

// The components the decoded image holds for pixel (x, y) of the picture.
std::vector<int> expectedPixel(Kind kind, int depth, int x, int y)
{
    switch (kind) {
    case Grey:
        return {to8(depth, grey(depth, x, y))};
    case GreyAlpha: {
        int g = to8(depth, grey(depth, x, y));
        return {g, g, g, to8(depth, alpha(depth, x, y))};
    }
    case Rgb:
    case Rgba: {
        std::vector<int> pixel;
        for (int sample : rgb(depth, x, y))
            pixel.push_back(to8(depth, sample));
        if (kind == Rgba)
            pixel.push_back(to8(depth, alpha(depth, x, y)));
        return pixel;
    }
    case Palette:
        return paletteColour(paletteIndex(depth, x, y));
    }
    return {};
}

// The components of pixel (x, y) counted from the picture's top: the image's row 0 is the
// picture's bottom row.
std::vector<int> pixelAt(const Texture& texture, int x, int y)
{
    int n = texture.getNumComponents();
    const size_t index = ((texture.getHeight() - 1 - y) * texture.getWidth() + x) * n;
    if (texture.getChannelType() == vitrel::ChannelType::u16) {
        const unsigned short* p = reinterpret_cast<const unsigned short*>(texture.getData()) + index;
        return std::vector<int>(p, p + n);
    }
    const unsigned char* p = texture.getData() + index;
    return std::vector<int>(p, p + n);
}

// The file's bytes as chunks: name, body, and the CRC as stored.
struct Chunk {
    std::string name;
    std::string body;
    std::string crc;
};

std::vector<Chunk> chunksOf(const std::string& png)
{
    std::vector<Chunk> chunks;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(png.data() + pos);
        size_t length = (size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        chunks.push_back({png.substr(pos + 4, 4), png.substr(pos + 8, length),
                          png.substr(pos + 8 + length, 4)});
        pos += 12 + length;
    }
    return chunks;
}

std::string bigEndian(unsigned int value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string crcOf(const Chunk& chunk)
{
    std::string covered = chunk.name + chunk.body;
    return bigEndian(static_cast<unsigned int>(
        crc32(0, reinterpret_cast<const Bytef*>(covered.data()),
              static_cast<uInt>(covered.size()))));
}

// Writes the chunks back into a file; a chunk with an empty crc gets its correct one.
std::string fileOf(const std::vector<Chunk>& chunks)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    for (const Chunk& chunk : chunks) {
        png += bigEndian(static_cast<unsigned int>(chunk.body.size())) + chunk.name + chunk.body;
        png += chunk.crc.empty() ? crcOf(chunk) : chunk.crc;
    }
    return png;
}

// The file with the body of the named chunk changed by edit and its CRC made to match.
template <typename Edit>
std::string edited(const std::string& png, const std::string& name, Edit edit)
{
    std::vector<Chunk> chunks = chunksOf(png);
    for (Chunk& chunk : chunks) {
        if (chunk.name == name) {
            edit(chunk.body);
            chunk.crc.clear();
        }
    }
    return fileOf(chunks);
}

// The file with the stored CRC of the named chunk wrong.
std::string withBadCrc(const std::string& png, const std::string& name)
{
    std::vector<Chunk> chunks = chunksOf(png);
    for (Chunk& chunk : chunks)
        if (chunk.name == name)
            chunk.crc[3] ^= 1;
    return fileOf(chunks);
}

std::string without(const std::string& png, const std::string& name)
{
    std::vector<Chunk> chunks = chunksOf(png);
    std::vector<Chunk> kept;
    for (const Chunk& chunk : chunks)
        if (chunk.name != name)
            kept.push_back(chunk);
    return fileOf(kept);
}

// A 1-bit greyscale file of the given size whose samples are all 0, deflated row by row.
std::string blackPng(unsigned int w, unsigned int h)
{
    std::string ihdr = bigEndian(w) + bigEndian(h) + std::string("\1\0\0\0\0", 5);
    std::string row((w + 7) / 8 + 1, '\0');  // filter byte 0, then the samples
    std::string idat;
    z_stream stream = {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    unsigned char out[65536];
    for (unsigned int y = 0; y <= h; y++) {
        bool last = y == h;
        stream.next_in = reinterpret_cast<Bytef*>(&row[0]);
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = out;
            stream.avail_out = sizeof(out);
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(out), sizeof(out) - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return fileOf({{"IHDR", ihdr, ""}, {"IDAT", idat, ""}, {"IEND", "", ""}});
}

} // namespace

TEST(PngLoaderTest, DecodesEveryColourTypeAndDepthExactly)
{
    struct Case { const char* file; Kind kind; int depth; int components; };
    const Case cases[] = {
        {"grey1.png", Grey, 1, 1},
        {"grey2.png", Grey, 2, 1},
        {"grey4.png", Grey, 4, 1},
        {"grey8.png", Grey, 8, 1},
        {"grey16.png", Grey, 16, 1},
        {"greyalpha8.png", GreyAlpha, 8, 4},
        {"greyalpha16.png", GreyAlpha, 16, 4},
        {"rgb8.png", Rgb, 8, 3},
        {"rgb16.png", Rgb, 16, 3},
        {"rgba8.png", Rgba, 8, 4},
        {"rgba16.png", Rgba, 16, 4},
        {"palette1.png", Palette, 1, 3},
        {"palette2.png", Palette, 2, 3},
        {"palette4.png", Palette, 4, 3},
        {"palette8.png", Palette, 8, 3},
        // Interlaced rows come out complete, sub-byte samples included.
        {"grey1-interlaced.png", Grey, 1, 1},
        {"grey16-interlaced.png", Grey, 16, 1},
        {"palette2-interlaced.png", Palette, 2, 3},
        {"rgb8-interlaced.png", Rgb, 8, 3},
        {"rgba8-interlaced.png", Rgba, 8, 4},
        {"greyalpha16-interlaced.png", GreyAlpha, 16, 4},
    };
    const GLenum formats[] = {0, GL_ALPHA, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Texture> texture = decode(fixture(c.file));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), width);
        EXPECT_EQ(texture->getHeight(), height);
        ASSERT_EQ(texture->getNumComponents(), c.components);
        // One 16-bit channel is grey, as every image of wide channels.
        EXPECT_EQ(texture->getFormat(), c.depth == 16 && c.components == 1
                                            ? static_cast<GLenum>(GL_LUMINANCE)
                                            : formats[c.components]);
        EXPECT_EQ(texture->getChannelType(),
                  c.depth == 16 ? vitrel::ChannelType::u16 : vitrel::ChannelType::u8);
        EXPECT_FALSE(texture->isCompressed());
        int wrong = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                std::vector<int> expected = expectedPixel(c.kind, c.depth, x, y);
                if (pixelAt(*texture, x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") from the top";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The colour of the picture's pixel (x, y) and the alpha tRNS gives it: 0 for the
// transparent grey or colour, the entry's own alpha for a palette (entries 0 and 1 of the
// file's PLTE are 128 and 0), 255 for the rest.
std::vector<int> expectedWithTransparency(Kind kind, int depth, int x, int y,
                                          const std::string& plte)
{
    std::vector<int> pixel = expectedPixel(kind, depth, x, y);
    int alpha = 255;
    if (kind == Grey && pixel == expectedPixel(Grey, depth, 1, 0))
        alpha = 0;
    if (kind == Rgb && pixel == expectedPixel(Rgb, depth, 0, 0))
        alpha = 0;
    for (int entry = 0; kind == Palette && entry < 2; entry++) {
        std::vector<int> colour(plte.begin() + 3 * entry, plte.begin() + 3 * entry + 3);
        for (int& c : colour)
            c &= 255;
        if (pixel == colour)
            alpha = entry == 0 ? 128 : 0;
    }
    pixel.push_back(alpha);
    return pixel;
}

TEST(PngLoaderTest, TransparencyBecomesAlpha)
{
    struct Case { const char* file; Kind kind; int depth; int components; };
    const Case cases[] = {
        {"grey8-trns.png", Grey, 8, 2},          // grey, alpha
        {"rgb8-trns.png", Rgb, 8, 4},
        {"palette1-trns.png", Palette, 1, 4},
        {"palette4-trns.png", Palette, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = fixture(c.file);
        std::string plte;
        for (const Chunk& chunk : chunksOf(file))
            if (chunk.name == "PLTE")
                plte = chunk.body;
        std::unique_ptr<Texture> texture = decode(file);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->getNumComponents(), c.components);
        EXPECT_NE(texture->getDescription().find("transparency"), std::string::npos);
        int wrong = 0;
        int transparent = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                std::vector<int> expected = expectedWithTransparency(c.kind, c.depth, x, y, plte);
                transparent += expected.back() != 255;
                if (pixelAt(*texture, x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") from the top";
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(transparent, 0);
    }
}

TEST(PngLoaderTest, TransparencyOfSixteenBitSamplesComparesAllSixteenBits)
{
    // Two pixels whose samples differ only in their low bytes: 0x1234 is transparent, 0x1235
    // is not; alpha is as wide as the samples.
    auto png = [](int colourType, const std::string& samples, const std::string& trns) {
        std::string raw = std::string(1, '\0') + samples;
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::string idat(size, '\0');
        compress(reinterpret_cast<Bytef*>(&idat[0]), &size,
                 reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
        idat.resize(size);
        std::string ihdr = bigEndian(2) + bigEndian(1) + std::string(1, 16) +
                           std::string(1, static_cast<char>(colourType)) + std::string(3, '\0');
        return fileOf({{"IHDR", ihdr, ""}, {"tRNS", trns, ""}, {"IDAT", idat, ""},
                       {"IEND", "", ""}});
    };
    std::unique_ptr<Texture> grey = decode(png(0, "\x12\x34\x12\x35", "\x12\x34"));
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(grey->getNumComponents(), 2);
    const unsigned short* g = reinterpret_cast<const unsigned short*>(grey->getData());
    EXPECT_EQ(std::vector<int>(g, g + 4), (std::vector<int>{0x1234, 0, 0x1235, 0xffff}));

    std::string rgbSamples("\x12\x34\0\0\0\0" "\x12\x35\0\0\0\0", 12);
    std::unique_ptr<Texture> rgb = decode(png(2, rgbSamples, std::string("\x12\x34\0\0\0\0", 6)));
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->getNumComponents(), 4);
    const unsigned short* c = reinterpret_cast<const unsigned short*>(rgb->getData());
    EXPECT_EQ(std::vector<int>(c, c + 8),
              (std::vector<int>{0x1234, 0, 0, 0, 0x1235, 0, 0, 0xffff}));
}

TEST(PngLoaderTest, SixteenBitSamplesKeepTheirLowBytes)
{
    // Pixels (0, 0) and (12, 0) of grey16.png are 0x00FF and 0xC123.
    std::unique_ptr<Texture> texture = decode(fixture("grey16.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(pixelAt(*texture, 0, 0), std::vector<int>{0x00FF});
    EXPECT_EQ(pixelAt(*texture, 12, 0), std::vector<int>{0xC123});
}

TEST(PngLoaderTest, RefusesWhatIsNotAPngFile)
{
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"a JPEG file under a .png name", fixture("jpeg-inside.png")},
        {"empty", ""},
        {"a signature cut short", std::string("\x89PNG\r\n", 6)},
        {"the signature alone", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"text", "just some text, long enough"},
        {"one byte of the signature wrong", "\x89PNG\r\n\x1a\r" + fixture("rgb8.png").substr(8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeQuietly(c.bytes), nullptr) << c.name;
}

TEST(PngLoaderTest, DamagedFilesYieldNull)
{
    const std::string rgb = fixture("rgb8.png");
    const std::string palette = fixture("palette2.png");
    auto setSize = [](unsigned int w, unsigned int h) {
        return [=](std::string& ihdr) { ihdr.replace(0, 8, bigEndian(w) + bigEndian(h)); };
    };
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"width 0", edited(rgb, "IHDR", setSize(0, height))},
        {"height 0", edited(rgb, "IHDR", setSize(width, 0))},
        {"wider than libpng allows", edited(rgb, "IHDR", setSize(2000000, 1))},
        {"bit depth 3", edited(rgb, "IHDR", [](std::string& b) { b[8] = 3; })},
        {"colour type 5", edited(rgb, "IHDR", [](std::string& b) { b[9] = 5; })},
        {"16-bit palette", edited(palette, "IHDR", [](std::string& b) { b[8] = 16; })},
        {"IHDR CRC wrong", withBadCrc(rgb, "IHDR")},
        {"IDAT CRC wrong", withBadCrc(rgb, "IDAT")},
        {"IDAT data damaged", edited(rgb, "IDAT", [](std::string& b) { b[4] ^= 1; })},
        {"IDAT not a zlib stream", edited(rgb, "IDAT", [](std::string& b) { b[0] = 0x7f; })},
        {"IDAT stream cut short",
         edited(rgb, "IDAT", [](std::string& b) { b.resize(b.size() / 2); })},
        {"IDAT stream too short for the picture", edited(rgb, "IHDR", setSize(width, height + 1))},
        {"no IDAT", without(rgb, "IDAT")},
        {"palette image without PLTE", without(palette, "PLTE")},
        {"no IEND", without(rgb, "IEND")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeQuietly(c.bytes), nullptr) << c.name;
}

TEST(PngLoaderTest, ToleratesWhatLibpngOnlyWarnsAbout)
{
    // Indices past the end of a shortened palette select black; a damaged ancillary chunk is
    // dropped.
    const std::string palette = fixture("palette2.png");
    std::string entries;
    for (const Chunk& chunk : chunksOf(palette))
        if (chunk.name == "PLTE")
            entries = chunk.body;
    ASSERT_EQ(entries.size(), 12u);
    std::string shortPalette = edited(palette, "PLTE", [](std::string& b) { b.resize(6); });
    std::unique_ptr<Texture> texture = decodeQuietly(shortPalette);
    ASSERT_NE(texture, nullptr);
    for (int x = 0; x < width; x++) {
        // The colour's place in the file's palette, which convert ordered as it liked.
        std::vector<int> colour = paletteColour(paletteIndex(2, x, 0));
        std::string rgb = {char(colour[0]), char(colour[1]), char(colour[2])};
        bool kept = entries.compare(0, 3, rgb) == 0 || entries.compare(3, 3, rgb) == 0;
        const std::vector<int> black = {0, 0, 0};
        EXPECT_EQ(pixelAt(*texture, x, 0), kept ? colour : black) << x;
    }

    std::vector<Chunk> chunks = chunksOf(fixture("rgb8.png"));
    chunks.insert(chunks.begin() + 1, Chunk{"tEXt", std::string("Comment\0damaged", 15), "XXXX"});
    texture = decodeQuietly(fileOf(chunks));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(pixelAt(*texture, 12, 6), expectedPixel(Rgb, 8, 12, 6));
}

TEST(PngLoaderTest, TruncatedFilesYieldNullAtEveryLength)
{
    const char* files[] = {"grey1-interlaced.png", "palette4-trns.png", "rgba8.png",
                           "greyalpha16-interlaced.png"};
    PngLoader loader;
    for (const char* file : files) {
        const std::string png = fixture(file);
        vitrel::test::QuietStderr quiet;
        for (size_t length = 0; length < png.size(); length++) {
            std::unique_ptr<Data> copy = vitrel::test::dataCopy(png, length);
            Data& data = *copy;
            Texture* texture = loader.load(data);
            EXPECT_EQ(texture, nullptr) << file << " cut to " << length << " bytes";
            delete texture;
        }
        // The same decoder object still reads the whole file.
        Data whole(const_cast<char*>(png.data()), static_cast<int>(png.size()));
        std::unique_ptr<Texture> texture(loader.load(whole));
        EXPECT_NE(texture, nullptr) << file;
    }
}

TEST(PngLoaderTest, SaysWhyAFileIsRefusedAndPrintsNothing)
{
    const std::string rgb = fixture("rgb8.png");
    // After the zlib header, a fixed-code block whose first symbol copies from distance 1.
    const std::string idatDamaged = edited(
        rgb, "IDAT", [](std::string& b) { b = b.substr(0, 2) + std::string("\x03\x02\x00", 3); });
    struct Case { const char* name; std::string bytes; const char* reason; };
    const Case cases[] = {
        {"cut short", rgb.substr(0, rgb.size() - 20), "PNG: the file ends early"},
        {"not PNG", fixture("jpeg-inside.png"), "PNG: signature is wrong"},
        {"shorter than the signature", "\x89PNG", "PNG: file of 4 bytes is shorter than the signature"},
        {"IDAT CRC wrong", withBadCrc(rgb, "IDAT"), "PNG: IDAT: CRC error"},
        {"colour type 5", edited(rgb, "IHDR", [](std::string& b) { b[9] = 5; }),
         "PNG: Invalid IHDR data (Invalid color type in IHDR)"},
        {"too many pixels", blackPng(1 << 15, 1 << 14),
         "PNG: image of 32768 x 16384 exceeds the limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(c.bytes), nullptr) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_STREQ(vitrel::lastError(), c.reason) << c.name;
    }

    // A damaged compressed stream gives zlib's reason, with the chunk libpng was in.
    vitrel::clearError();
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(idatDamaged), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(vitrel::lastError(), "PNG: IDAT: invalid distance too far back");

    // A warning leaves the picture and says what was wrong.
    std::vector<Chunk> chunks = chunksOf(rgb);
    chunks.insert(chunks.begin() + 1, Chunk{"tEXt", std::string("Comment\0damaged", 15), "XXXX"});
    vitrel::clearError();
    testing::internal::CaptureStderr();
    EXPECT_NE(decode(fileOf(chunks)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(vitrel::lastError(), "PNG: tEXt: CRC error");
}

TEST(PngLoaderTest, ImagesSayWhatTheFileHeld)
{
    struct Case { const char* file; const char* description; };
    const Case cases[] = {
        {"grey1.png", "PNG, 1-bit greyscale"},
        {"palette4.png", "PNG, 4-bit palette"},
        {"rgb8.png", "PNG, 8-bit RGB"},
        {"rgba8-interlaced.png", "PNG, 8-bit RGBA, interlaced"},
        {"greyalpha16-interlaced.png", "PNG, 16-bit greyscale with alpha, interlaced"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Texture> texture = decode(fixture(c.file));
        ASSERT_NE(texture, nullptr) << c.file;
        EXPECT_EQ(texture->getDescription(), c.description);
    }
}

TEST(PngLoaderTest, StopsReadingSoonAfterTheLastRow)
{
    // A 1 x 1 picture whose compressed stream goes on for 1 GiB of zeros (1 MB of file) and
    // is then cut off without an end. Inflating the rest of the stream to check its end would
    // take seconds and then find the file damaged; the decoder stops reading after the row and
    // keeps the picture.
    std::string row("\0\x80", 2);  // filter 0, one 8-bit grey sample
    z_stream stream = {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string head(64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(&row[0]);
    stream.avail_in = 2;
    stream.next_out = reinterpret_cast<Bytef*>(&head[0]);
    stream.avail_out = 64;
    deflate(&stream, Z_FULL_FLUSH);
    head.resize(64 - stream.avail_out);
    // After a full flush the compressor starts afresh, so one flushed MiB of zeros repeated
    // is a stream of as many MiB.
    std::string zeros(1 << 20, '\0');
    std::string mebibyte(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(&zeros[0]);
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(&mebibyte[0]);
    stream.avail_out = static_cast<uInt>(mebibyte.size());
    deflate(&stream, Z_FULL_FLUSH);
    mebibyte.resize(mebibyte.size() - stream.avail_out);
    deflateEnd(&stream);
    std::string idat = head;
    for (int i = 0; i < 1024; i++)
        idat += mebibyte;
    std::string ihdr = bigEndian(1) + bigEndian(1) + std::string("\x08\0\0\0\0", 5);
    std::string png = fileOf({{"IHDR", ihdr, ""}, {"IDAT", idat, ""}});
    ASSERT_GT(png.size(), 1000000u);

    std::unique_ptr<Data> copy = vitrel::test::dataCopy(png);
    Data& data = *copy;
    vitrel::clearError();
    testing::internal::CaptureStderr();
    std::unique_ptr<Texture> texture;
    {
        vitrel::test::LargestAllocation watch;
        texture.reset(PngLoader().load(data));
        EXPECT_LT(watch.bytes(), 1u << 20);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(pixelAt(*texture, 0, 0), std::vector<int>{0x80});
    EXPECT_STREQ(vitrel::lastError(),
                 "PNG: more than 16 KiB follow the last row; the rest is not read");

    // The same interlaced: the last pass of a 1 x 1 picture is empty, and the stop still
    // comes after the pixel.
    std::string interlacedHeader = ihdr;
    interlacedHeader[12] = 1;
    texture = decodeQuietly(fileOf({{"IHDR", interlacedHeader, ""}, {"IDAT", idat, ""}}));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(pixelAt(*texture, 0, 0), std::vector<int>{0x80});

    // A stop before the last row is complete refuses the file rather than giving a row that
    // was never written: here 30 KB of empty stored blocks come before the row's data.
    std::string padded("\x78\x01", 2);
    for (int i = 0; i < 6000; i++)
        padded += std::string("\0\0\0\xff\xff", 5);
    padded += std::string("\x01\x02\0\xfd\xff", 5) + row;  // a final stored block
    unsigned long check = adler32(1, reinterpret_cast<const Bytef*>(row.data()), 2);
    padded += bigEndian(static_cast<unsigned int>(check));
    std::string paddedPng = fileOf({{"IHDR", ihdr, ""}, {"IDAT", padded, ""}, {"IEND", "", ""}});
    EXPECT_EQ(decodeQuietly(paddedPng), nullptr);
    EXPECT_STREQ(vitrel::lastError(), "PNG: the last row's data runs on for more than 16 KiB");

    // A real file's stream ends with its last row: that end is still checked.
    EXPECT_EQ(decodeQuietly(withBadCrc(fixture("grey8.png"), "IDAT")), nullptr);
}

TEST(PngLoaderTest, RefusesPicturesOfMoreThan2To28Pixels)
{
    // Complete, valid files: only the size decides.
    EXPECT_EQ(decode(blackPng(16385, 16384)), nullptr);
    EXPECT_EQ(decode(blackPng(16384, 16385)), nullptr);
    std::unique_ptr<Texture> largest = decode(blackPng(16384, 16384));
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->getNumComponents(), 1);
    EXPECT_EQ(pixelAt(*largest, 16383, 16383), std::vector<int>{0});
}

TEST(PngLoaderTest, PassesOverAncillaryChunksWithoutReadingThemIntoMemory)
{
    // itxt-2-gigabytes.png is 137 bytes whose last chunk, an iTXt, claims 2^31 - 2^24 bytes:
    // libpng warns that it is too large and then allocates it all the same.
    const std::string huge = fixture("itxt-2-gigabytes.png");
    // A picture with 4 MiB of real text in it still decodes to the same pixels.
    std::vector<Chunk> chunks = chunksOf(fixture("grey8.png"));
    chunks.insert(chunks.end() - 1, Chunk{"iTXt", "Comment" + std::string(4, '\0') +
                                                      std::string(4 << 20, 'x'), ""});
    chunks.insert(chunks.begin() + 1, Chunk{"zTXt", std::string("Comment\0\0", 9) +
                                                        std::string(64, '\x78'), ""});
    const std::string withText = fileOf(chunks);

    struct Case { const char* name; const std::string& bytes; bool decodes; };
    const Case cases[] = {
        {"a 2 GB iTXt length in a 137-byte file", huge, false},
        {"4 MiB of iTXt and a damaged zTXt", withText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Data> copy = vitrel::test::dataCopy(c.bytes);
        Data& data = *copy;
        vitrel::test::QuietStderr quiet;
        vitrel::test::LargestAllocation watch;
        std::unique_ptr<Texture> texture(PngLoader().load(data));
        EXPECT_LT(watch.bytes(), 1u << 20);
        if (!c.decodes) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        std::unique_ptr<Texture> plain = decode(fixture("grey8.png"));
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(std::memcmp(texture->getData(), plain->getData(), width * height), 0);
    }
}
