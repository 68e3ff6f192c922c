#include "texture/decoders/JpegLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "support/DataCopy.h"
#include "support/LargestAllocation.h"
#include "support/QuietStderr.h"
#include "support/TempDir.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using vitrel::Data;
using vitrel::JpegLoader;
using vitrel::Texture;

namespace {

// The colours of tests/data/jpeg/make-fixtures.py: bands*.jpg and rgb.jpg are 24 x 16 with
// the top 8 rows one colour and the bottom 8 another; grey.jpg the same in grey.
const int top[3] = {220, 40, 30};
const int bottom[3] = {30, 50, 210};
const int greyTop = 200;
const int greyBottom = 60;

std::string fixture(const std::string& name)
{
    return vitrel::test::readFile(std::string(VITREL_TEST_DATA_DIR) + "/jpeg/" + name);
}

// Decodes the first length bytes from a block of exactly that size, so that any read past
// the end is caught by the address sanitizer.
std::unique_ptr<Texture> decode(const std::string& bytes, size_t length)
{
    return std::unique_ptr<Texture>(JpegLoader().load(*vitrel::test::dataCopy(bytes, length)));
}

std::unique_ptr<Texture> decode(const std::string& bytes)
{
    return decode(bytes, bytes.size());
}

// Decodes with libjpeg's warnings kept off the test output.
std::unique_ptr<Texture> decodeQuietly(const std::string& bytes, size_t length)
{
    vitrel::test::QuietStderr quiet;
    return decode(bytes, length);
}

const unsigned char* rowOf(const Texture& texture, int row)
{
    return texture.getData() + static_cast<size_t>(row) * texture.getWidth() * 3;
}

// Tells whether every pixel of the image row is within tolerance of the colour.
bool rowIsNear(const Texture& texture, int row, const int colour[3], int tolerance)
{
    const unsigned char* p = rowOf(texture, row);
    for (int x = 0; x < texture.getWidth() * 3; x++)
        if (std::abs(p[x] - colour[x % 3]) > tolerance)
            return false;
    return true;
}

bool sameRows(const Texture& a, const Texture& b, int first, int count)
{
    return std::memcmp(rowOf(a, first), rowOf(b, first),
                       static_cast<size_t>(count) * a.getWidth() * 3) == 0;
}

// The file with the picture size in its frame header changed.
std::string withSize(std::string jpeg, int width, int height)
{
    size_t pos = 2;
    while (pos + 9 <= jpeg.size()) {
        unsigned char marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[pos + 5] = char(height >> 8);
            jpeg[pos + 6] = char(height);
            jpeg[pos + 7] = char(width >> 8);
            jpeg[pos + 8] = char(width);
            return jpeg;
        }
        pos += 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                    static_cast<unsigned char>(jpeg[pos + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

enum class Repeat { shortest, first };

// The file with its shortest or its first scan (marker segment and data) repeated so that it
// has count scans in all.
std::string withScans(const std::string& jpeg, int count, Repeat which = Repeat::shortest)
{
    std::vector<std::pair<size_t, size_t>> scans;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos + 1]) != 0xD9) {
        bool scan = static_cast<unsigned char>(jpeg[pos + 1]) == 0xDA;
        size_t end = pos + 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                                static_cast<unsigned char>(jpeg[pos + 3]));
        if (scan) {
            // The data runs to the next marker other than a stuffed 0 or a restart.
            while (end + 1 < jpeg.size() &&
                   !(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
                     (static_cast<unsigned char>(jpeg[end + 1]) & 0xF8) != 0xD0))
                end++;
            scans.push_back({pos, end});
        }
        pos = end;
    }
    auto shortest = scans.front();
    for (auto scan : scans)
        if (which == Repeat::shortest && scan.second - scan.first < shortest.second - shortest.first)
            shortest = scan;
    std::string copy = jpeg.substr(shortest.first, shortest.second - shortest.first);
    std::string result = jpeg.substr(0, shortest.second);
    for (int i = static_cast<int>(scans.size()); i < count; i++)
        result += copy;
    return result + jpeg.substr(shortest.second);
}

// The offset just past the header of the file's first scan, where its entropy-coded data
// begins.
size_t firstScanData(const std::string& jpeg)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        size_t end = pos + 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                                static_cast<unsigned char>(jpeg[pos + 3]));
        if (static_cast<unsigned char>(jpeg[pos + 1]) == 0xDA)
            return end;
        pos = end;
    }
    ADD_FAILURE() << "no scan";
    return jpeg.size();
}

// What decoding the bytes gave: the image, the reason left behind, and standard error.
struct Outcome {
    std::unique_ptr<Texture> texture;
    std::string reason;
    std::string err;
};

Outcome decodeWatched(const std::string& bytes)
{
    Outcome outcome;
    vitrel::clearError();
    testing::internal::CaptureStderr();
    outcome.texture = decode(bytes);
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.reason = vitrel::lastError();
    return outcome;
}

} // namespace

TEST(JpegLoaderTest, ColourFilesComeOutBottomRowFirst)
{
    // Baseline, progressive, and a file stored as RGB rather than YCbCr.
    const char* files[] = {"bands.jpg", "bands-progressive.jpg", "rgb.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::unique_ptr<Texture> texture = decode(fixture(file));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), 24);
        EXPECT_EQ(texture->getHeight(), 16);
        ASSERT_EQ(texture->getNumComponents(), 3);
        EXPECT_EQ(texture->getFormat(), static_cast<GLenum>(GL_RGB));
        for (int row = 0; row < 16; row++)
            EXPECT_TRUE(rowIsNear(*texture, row, row < 8 ? bottom : top, 4)) << "row " << row;
    }
}

TEST(JpegLoaderTest, GreyscaleWidensToEqualRedGreenBlue)
{
    std::unique_ptr<Texture> texture = decode(fixture("grey.jpg"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 24);
    EXPECT_EQ(texture->getHeight(), 16);
    ASSERT_EQ(texture->getNumComponents(), 3);
    EXPECT_EQ(texture->getFormat(), static_cast<GLenum>(GL_RGB));
    const unsigned char* p = texture->getData();
    for (int i = 0; i < 24 * 16; i++, p += 3)
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << i;
    const int topGrey[3] = {greyTop, greyTop, greyTop};
    const int bottomGrey[3] = {greyBottom, greyBottom, greyBottom};
    for (int row = 0; row < 16; row++)
        EXPECT_TRUE(rowIsNear(*texture, row, row < 8 ? bottomGrey : topGrey, 4)) << "row " << row;
}

TEST(JpegLoaderTest, SizeNeedNotBeWholeBlocks)
{
    // odd.jpg is 21 x 13, 4:2:0, with red = 12 x and green = 19 y counted from the top.
    std::unique_ptr<Texture> texture = decode(fixture("odd.jpg"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 21);
    EXPECT_EQ(texture->getHeight(), 13);
    for (int row = 0; row < 13; row++) {
        const unsigned char* p = rowOf(*texture, row);
        EXPECT_NEAR(p[1], 19 * (12 - row), 12) << "row " << row;
        EXPECT_NEAR(p[20 * 3], 240, 16) << "row " << row;
    }
}

TEST(JpegLoaderTest, EveryScanOrderGivesTheSamePicture)
{
    // The same coefficients sent in one scan, in progressive scans, or with restart markers
    // decode to the same pixels.
    std::unique_ptr<Texture> baseline = decode(fixture("picture.jpg"));
    ASSERT_NE(baseline, nullptr);
    for (const char* file : {"picture-progressive.jpg", "picture-restart.jpg"}) {
        std::unique_ptr<Texture> other = decode(fixture(file));
        ASSERT_NE(other, nullptr) << file;
        ASSERT_EQ(other->getWidth(), 32);
        ASSERT_EQ(other->getHeight(), 48);
        EXPECT_TRUE(sameRows(*baseline, *other, 0, 48)) << file;
    }
}

TEST(JpegLoaderTest, RefusesWhatIsNotJpegOrCannotBecomeRgb)
{
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"a PNG file under a .jpg name", fixture("png-inside.jpg")},
        {"empty", ""},
        {"start of image alone", "\xFF\xD8"},
        {"start and end of image", "\xFF\xD8\xFF\xD9"},
        {"text", "just some text, long enough"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeQuietly(c.bytes, c.bytes.size()), nullptr) << c.name;
}

TEST(JpegLoaderTest, FilesCutBeforeTheirLastScanEndsAreRefused)
{
    const char* files[] = {"picture.jpg", "picture-progressive.jpg", "picture-restart.jpg",
                           "grey.jpg"};
    JpegLoader loader;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string jpeg = fixture(file);
        std::unique_ptr<Texture> whole = decode(jpeg);
        ASSERT_NE(whole, nullptr);
        vitrel::test::QuietStderr quiet;
        int premature = 0;
        for (size_t length = 0; length + 2 < jpeg.size(); length++) {
            std::unique_ptr<Data> copy = vitrel::test::dataCopy(jpeg, length);
            vitrel::clearError();
            std::unique_ptr<Texture> texture(loader.load(*copy));
            EXPECT_EQ(texture, nullptr) << "cut to " << length << " bytes";
            EXPECT_STRNE(vitrel::lastError(), "") << length;
            premature += std::string(vitrel::lastError()) == "JPEG: Premature end of JPEG file";
        }
        // Cut in the picture data, the reason is libjpeg's own.
        EXPECT_GT(premature, 0);
        // Without the end marker alone, the file gives the whole picture.
        std::unique_ptr<Texture> noEnd = decodeQuietly(jpeg, jpeg.size() - 2);
        ASSERT_NE(noEnd, nullptr);
        EXPECT_TRUE(sameRows(*whole, *noEnd, 0, whole->getHeight()));
    }
}

// An 8 x 8 colour picture of mid grey sent one component a scan, as a sequential file may:
// every block is a DC difference of 0 and an end of block. Only the first scans come when
// scans is less than 3.
std::string componentAScan(int scans)
{
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');  // all 1s
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x00\x08\x00\x08\x03"
                        "\x01\x11\x00\x02\x11\x00\x03\x11\x00", 19);
    // DC table 0 and AC table 0: one code each, '0', for category 0 and end of block.
    const std::string counts = std::string("\x01", 1) + std::string(15, '\x00');
    jpeg += std::string("\xFF\xC4\x00\x26\x00", 5) + counts + std::string(1, '\x00') +
            std::string("\x10", 1) + counts + std::string(1, '\x00');
    for (int c = 1; c <= scans; c++) {
        jpeg += std::string("\xFF\xDA\x00\x08\x01", 5) + static_cast<char>(c) +
                std::string("\x00\x00\x3F\x00", 4);
        jpeg += '\x3F';  // "0" "0" and padding bits of 1
    }
    return jpeg + std::string("\xFF\xD9", 2);
}

TEST(JpegLoaderTest, MultiScanFilesEndingBeforeEveryComponentWasScannedAreRefused)
{
    std::unique_ptr<Texture> whole = decodeQuietly(componentAScan(3), componentAScan(3).size());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getWidth(), 8);
    EXPECT_EQ(rowOf(*whole, 0)[0], 128);
    for (int scans : {1, 2}) {
        const std::string jpeg = componentAScan(scans);
        vitrel::clearError();
        EXPECT_EQ(decodeQuietly(jpeg, jpeg.size()), nullptr) << scans << " scans";
        EXPECT_STREQ(vitrel::lastError(), "JPEG: Premature end of JPEG file") << scans;
    }
}

TEST(JpegLoaderTest, CmykAndYcckBecomeRgb)
{
    // cmyk.jpg is YCCK (ImageMagick), cmyk-adobe.jpg CMYK with inverted inks (PIL); both carry
    // Adobe's marker. Without the marker the inks are read as they stand: PIL's stored black
    // of 255 (inverted 0) is then full black.
    std::string adobe = fixture("cmyk-adobe.jpg");
    size_t marker = adobe.find("\xFF\xEE");
    ASSERT_NE(marker, std::string::npos);
    size_t length = (static_cast<unsigned char>(adobe[marker + 2]) << 8 |
                     static_cast<unsigned char>(adobe[marker + 3])) + 2;
    std::string withoutMarker = adobe.substr(0, marker) + adobe.substr(marker + length);
    const int black[3] = {0, 0, 0};
    struct Case { const char* name; std::string bytes; const int* top; const int* bottom;
                  const char* description; };
    const Case cases[] = {
        {"YCCK", fixture("cmyk.jpg"), top, bottom, "JPEG, 1x1,1x1,1x1,1x1 YCCK, baseline"},
        {"Adobe CMYK", adobe, top, bottom, nullptr},
        {"CMYK without the Adobe marker", withoutMarker, black, black, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> texture = decode(c.bytes);
        ASSERT_NE(texture, nullptr) << vitrel::lastError();
        ASSERT_EQ(texture->getNumComponents(), 3);
        EXPECT_EQ(texture->getWidth(), 24);
        EXPECT_EQ(texture->getHeight(), 16);
        for (int row = 0; row < 16; row++)
            EXPECT_TRUE(rowIsNear(*texture, row, row < 8 ? c.bottom : c.top, 6)) << "row " << row;
        if (c.description) {
            EXPECT_EQ(texture->getDescription(), c.description);
        }
    }
}

TEST(JpegLoaderTest, DamagedBytesNeverBreakTheDecoder)
{
    // Every byte in turn inverted: the result is null or a picture of the header's size.
    for (const char* file : {"picture-restart.jpg", "picture-progressive.jpg"}) {
        const std::string jpeg = fixture(file);
        vitrel::test::QuietStderr quiet;
        for (size_t pos = 0; pos < jpeg.size(); pos++) {
            std::string damaged = jpeg;
            damaged[pos] = static_cast<char>(~damaged[pos]);
            std::unique_ptr<Texture> texture = decode(damaged);
            if (texture) {
                EXPECT_EQ(texture->getNumComponents(), 3) << file << " at " << pos;
                EXPECT_NE(texture->getData(), nullptr) << file << " at " << pos;
            }
        }
    }
}

TEST(JpegLoaderTest, RefusesPicturesOfMoreThan2To28Pixels)
{
    // Refused from the header alone: the picture data would only be the library's filling.
    struct Case { const char* file; int width; int height; };
    const Case cases[] = {
        {"picture.jpg", 16385, 16384},
        {"picture.jpg", 65500, 65500},
        {"picture-progressive.jpg", 16384, 16385},
        {"picture-progressive.jpg", 65500, 65500},
    };
    for (const Case& c : cases) {
        std::string jpeg = withSize(fixture(c.file), c.width, c.height);
        EXPECT_EQ(decodeQuietly(jpeg, jpeg.size()), nullptr)
            << c.file << " as " << c.width << " x " << c.height;
    }
}

TEST(JpegLoaderTest, RefusesFilesOfMoreThan500Scans)
{
    // Each scan is a pass over the whole picture: a few bytes per scan must not buy minutes.
    const std::string jpeg = fixture("picture-progressive.jpg");
    std::string most = withScans(jpeg, 500);
    std::unique_ptr<Texture> texture = decodeQuietly(most, most.size());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getHeight(), 48);
    std::string tooMany = withScans(jpeg, 501);
    EXPECT_EQ(decodeQuietly(tooMany, tooMany.size()), nullptr);
}

TEST(JpegLoaderTest, RefusesMultiScanFilesThatNeedMoreThan400MiBOfTheLibrarysMemory)
{
    // A multi-scan file keeps every coefficient, 2 bytes a sample, beside the picture.
    // progressive-263-megapixels.jpg is 279 bytes of a 63759 x 4120 progressive picture
    // (4:2:0), just under 2^28 pixels, which would take about 1 GB of coefficients.
    struct Case { const char* name; std::string bytes; bool decodes; };
    const Case cases[] = {
        {"263 megapixels, 4:2:0", fixture("progressive-263-megapixels.jpg"), false},
        {"8192 x 8600, 4:4:4 (403 MiB)", withSize(fixture("bands-progressive.jpg"), 8192, 8600),
         false},
        {"12000 x 12000, 4:2:0 (412 MiB)",
         withSize(fixture("picture-progressive.jpg"), 12000, 12000), false},
        {"2048 x 2048, 4:4:4 (24 MiB)", withSize(fixture("bands-progressive.jpg"), 2048, 2048),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Data> copy = vitrel::test::dataCopy(c.bytes);
        Data& data = *copy;
        vitrel::test::QuietStderr quiet;
        vitrel::test::LargestAllocation watch;
        std::unique_ptr<Texture> texture(JpegLoader().load(data));
        if (!c.decodes) {
            EXPECT_EQ(texture, nullptr);
            // Refused before the picture or the coefficients are allocated.
            EXPECT_LT(watch.bytes(), 16u << 20);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), 2048);
        EXPECT_EQ(texture->getHeight(), 2048);
    }
}

TEST(JpegLoaderTest, SaysWhyAFileIsRefusedAndPrintsNothing)
{
    const std::string picture = fixture("picture.jpg");
    struct Case { const char* name; std::string bytes; bool decodes; const char* reason; };
    const Case cases[] = {
        {"a PNG file", fixture("png-inside.jpg"), false,
         "JPEG: Not a JPEG file: starts with 0x89 0x50"},
        {"too many pixels", withSize(picture, 65500, 65500), false,
         "JPEG: image of 65500 x 65500 exceeds the limit of 268435456 pixels"},
        // Without a byte of picture data the library would give a flat grey picture.
        {"no data after the scan header", picture.substr(0, firstScanData(picture)), false,
         "JPEG: the first scan holds no data"},
        {"the end marker right after the scan header",
         picture.substr(0, firstScanData(picture)) + "\xFF\xD9", false,
         "JPEG: the first scan holds no data"},
        {"fill bytes and the end marker after the scan header",
         picture.substr(0, firstScanData(picture)) + "\xFF\xFF\xFF\xD9", false,
         "JPEG: the first scan holds no data"},
        {"damaged Huffman table", [&] {
             std::string b = picture;
             size_t table = b.find("\xFF\xC4");
             b[table + 5] = '\x7F';  // more codes of length 1 than there can be
             return b;
         }(), false, "JPEG: Bogus Huffman table definition"},
        // A picture cut short is refused, in the library's words.
        {"cut three quarters in", picture.substr(0, picture.size() * 3 / 4), false,
         "JPEG: Premature end of JPEG file"},
        {"one byte of data after the scan header", picture.substr(0, firstScanData(picture) + 1),
         false, "JPEG: Premature end of JPEG file"},
    };
    for (const Case& c : cases) {
        Outcome outcome = decodeWatched(c.bytes);
        EXPECT_EQ(outcome.texture != nullptr, c.decodes) << c.name;
        EXPECT_EQ(outcome.err, "") << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
    }
}

TEST(JpegLoaderTest, ImagesSayWhatTheFileHeld)
{
    struct Case { const char* file; const char* description; };
    const Case cases[] = {
        {"bands.jpg", "JPEG, 4:4:4 YCbCr, baseline"},
        {"bands-progressive.jpg", "JPEG, 4:4:4 YCbCr, progressive"},
        {"picture-progressive.jpg", "JPEG, 4:2:0 YCbCr, progressive"},
        {"grey.jpg", "JPEG, greyscale, baseline"},
        {"rgb.jpg", "JPEG, 4:4:4 RGB, baseline"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Texture> texture = decode(fixture(c.file));
        ASSERT_NE(texture, nullptr) << c.file;
        EXPECT_EQ(texture->getDescription(), c.description);
    }
}

TEST(JpegLoaderTest, ScansAreBudgetedByTheSamplesTheyVisit)
{
    // Every scan passes over each block of its components, data or not. The first scan of
    // bands-progressive.jpg holds all three components: at 2048 x 2048 that is 12.6 million
    // samples a scan, so the budget of 2^32 samples ends within scan 342, before the count of
    // scans would.
    const std::string bands = withSize(fixture("bands-progressive.jpg"), 2048, 2048);
    struct Case { int scans; bool decodes; };
    const Case cases[] = {{300, true}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scans);
        std::string jpeg = withScans(bands, c.scans, Repeat::first);
        std::unique_ptr<Data> copy = vitrel::test::dataCopy(jpeg);
        Data& data = *copy;
        vitrel::clearError();
        vitrel::test::QuietStderr quiet;
        vitrel::test::LargestAllocation watch;
        std::unique_ptr<Texture> texture(JpegLoader().load(data));
        // Nothing beyond the picture and its coefficients (2048 x 2048 x 3 x 2 bytes, in
        // pieces of a component each).
        EXPECT_LT(watch.bytes(), 2048u * 2048 * 3 + (1u << 20));
        if (c.decodes) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getWidth(), 2048);
            continue;
        }
        EXPECT_EQ(texture, nullptr);
        EXPECT_STREQ(vitrel::lastError(),
                     "JPEG: scan 342 of a 2048 x 2048 picture takes the scans past 2^32 samples");
    }
}
