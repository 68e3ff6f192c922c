#include "texture/decoders/DdsLoader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/Data.h"
#include "texture/Texture.h"

#include "support/DataCopy.h"
#include "support/DecoderCases.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>


using vitrel::Data;
using vitrel::DdsLoader;
using vitrel::ChannelType;
using vitrel::LayerKind;
using vitrel::Texture;

namespace {

const unsigned int pixelAlpha = 0x1;
const unsigned int pixelFourCC = 0x4;
const unsigned int cubeCaps = 0x8 | 0x1000;  // complex, texture
const unsigned int cubeMap = 0x200;
const unsigned int allFaces = 0xFC00;

// The header fields a fixture sets; the rest of the 124 bytes are what a writer stores
// (sizes, masks) or zero.
struct Header {
    unsigned int width = 4;
    unsigned int height = 4;
    unsigned int linearSize = 0;
    unsigned int mipmapCount = 0;
    unsigned int pixelFlags = pixelFourCC;
    std::string fourCC = "DXT1";
    unsigned int flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
    unsigned int caps = 0x1000;                     // texture
    unsigned int caps2 = 0;
    unsigned int pitch = 0;  // stored in the linear-size field when not 0
    unsigned int depth = 0;
    // Uncompressed layout; -1 for what a writer stores for the alpha flag (24 or 32 bits,
    // blue, green, red and alpha masks).
    int bitCount = -1;
    unsigned int masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    long long alphaMask = -1;
};

void putU32(std::string& out, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Builds a DDS file: signature, 124-byte header, then payload.
std::string ddsFile(const Header& h, const std::string& payload)
{
    std::string out = "DDS ";
    putU32(out, 124);            // header size
    putU32(out, h.flags);        // 8
    putU32(out, h.height);       // 12
    putU32(out, h.width);        // 16
    putU32(out, h.pitch ? h.pitch : h.linearSize);  // 20
    putU32(out, h.depth);        // 24
    putU32(out, h.mipmapCount);  // 28
    out.append(44, '\0');        // 32 reserved
    putU32(out, 32);             // 76 pixel format size
    putU32(out, h.pixelFlags);   // 80
    std::string code = h.fourCC;
    code.resize(4, '\0');
    out += code;                 // 84
    bool alpha = (h.pixelFlags & pixelAlpha) != 0;
    unsigned int bits = h.bitCount >= 0 ? static_cast<unsigned int>(h.bitCount) : alpha ? 32 : 24;
    putU32(out, (h.pixelFlags & pixelFourCC) ? 0 : bits);  // 88 bit count
    putU32(out, h.masks[0]);     // 92 red mask
    putU32(out, h.masks[1]);     // 96 green mask
    putU32(out, h.masks[2]);     // 100 blue mask
    putU32(out, h.alphaMask >= 0 ? static_cast<unsigned int>(h.alphaMask)
                                 : alpha ? 0xFF000000 : 0);  // 104 alpha mask
    putU32(out, h.caps);         // 108
    putU32(out, h.caps2);        // 112
    out.append(12, '\0');        // 116 caps3, caps4, reserved
    EXPECT_EQ(out.size(), 128u);
    return out + payload;
}

// Returns count bytes that differ from their neighbours and from zero, starting from seed, so
// that a byte read from the wrong place shows.
std::string pattern(size_t count, unsigned int seed = 1)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; i++)
        bytes[i] = static_cast<char>(((i + seed) * 37 + (i >> 8)) % 255 + 1);
    return bytes;
}

// A Data over an exact-size heap copy of bytes, so that any read past the end shows under the
// address sanitizer.
std::unique_ptr<Data> dataOf(const std::string& bytes)
{
    return vitrel::test::dataCopy(bytes);
}

std::unique_ptr<Texture> load(const std::string& bytes)
{
    std::unique_ptr<Data> data = dataOf(bytes);
    DdsLoader loader;
    return std::unique_ptr<Texture>(loader.load(*data));
}

// The six faces of a cube map, deleted with the object.
struct Faces {
    Texture* slot[6] = {};
    ~Faces()
    {
        for (Texture* face : slot)
            delete face;
    }
};

bool loadCube(const std::string& bytes, Faces& faces)
{
    std::unique_ptr<Data> data = dataOf(bytes);
    DdsLoader loader;
    return loader.loadCubemap(*data, faces.slot);
}

std::string bytesOf(const Texture& image)
{
    if (!image.getData())
        return std::string();
    return std::string(reinterpret_cast<const char*>(image.getData()),
                       static_cast<size_t>(image.getDataSize()));
}

// Tells whether two images are the same in every field and byte (or both absent).
::testing::AssertionResult sameImage(const Texture* a, const Texture* b)
{
    if (!a || !b) {
        if (a == b)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (a ? "second" : "first") << " image missing";
    }
    if (a->getWidth() != b->getWidth() || a->getHeight() != b->getHeight() ||
        a->getNumComponents() != b->getNumComponents() || a->getFormat() != b->getFormat() ||
        a->getLevels() != b->getLevels() || a->isCompressed() != b->isCompressed())
        return ::testing::AssertionFailure() << "fields differ";
    if (bytesOf(*a) != bytesOf(*b))
        return ::testing::AssertionFailure() << "pixels differ";
    return ::testing::AssertionSuccess();
}

// Converts stored rows of stride bytes, bytesPerPixel a pixel, into tightly packed red, green,
// blue (and alpha) pixels, as an uncompressed image holds them: offsets names the byte of each
// component in a stored pixel.
std::string convertRows(const std::string& stored, int width, int height, int stride,
                        int bytesPerPixel, const std::vector<int>& offsets)
{
    std::string out;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const char* p = stored.data() + y * stride + x * bytesPerPixel;
            for (int offset : offsets)
                out += p[offset];
        }
    }
    return out;
}

// The same for the blue, green, red (and alpha) order of most files.
std::string toRgb(const std::string& stored, int width, int height, int components, int stride)
{
    return convertRows(stored, width, height, stride, components,
                       components == 4 ? std::vector<int>{2, 1, 0, 3} : std::vector<int>{2, 1, 0});
}

} // namespace

TEST(DdsLoaderTest, CompressedImagesHoldTheStoredBytesOfEveryLevel)
{
    struct Case {
        const char* name;
        const char* fourCC;
        unsigned int pixelFlags;
        unsigned int width, height, linearSize, mipmapCount;
        size_t stored;  // payload bytes in the file
        GLenum format;
        int components;
        int levels;
        long long size;
    };
    const unsigned int dxt = pixelFourCC;
    const unsigned int dxtAlpha = pixelFourCC | pixelAlpha;
    const Case cases[] = {
        {"dxt1 one level", "DXT1", dxt, 256, 256, 32768, 1, 32768,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 32768},
        // The buffer is linear size x 2 for DXT1 and x 4 for DXT3/5, whatever the chain
        // really takes; the bytes past the file's end are zero.
        {"dxt1 nine levels", "DXT1", dxt, 256, 256, 32768, 9, 43704,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 9, 65536},
        {"dxt5 nine levels", "DXT5", dxt, 256, 256, 65536, 9, 87408,
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 9, 262144},
        {"dxt3 two levels", "DXT3", dxt, 8, 8, 64, 2, 80,
         GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 2, 256},
        {"dxt1 with alpha keeps three components", "DXT1", dxtAlpha, 8, 4, 16, 1, 16,
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, 1, 16},
        {"dxt5 alpha flag changes nothing", "DXT5", dxtAlpha, 4, 4, 16, 0, 16,
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 1, 16},
        // Without a linear size exactly the top level is read, even with more levels.
        {"dxt1 no linear size", "DXT1", dxt, 16, 8, 0, 1, 64,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 64},
        {"dxt1 no linear size, five levels", "DXT1", dxt, 16, 8, 0, 5, 88,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 5, 64},
        {"one pixel takes one block", "DXT1", dxt, 1, 1, 0, 0, 8,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 8},
        {"5 x 3 dxt5 takes 2 x 1 blocks", "DXT5", dxt, 5, 3, 0, 1, 32,
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 1, 32},
        {"file longer than announced", "DXT1", dxt, 4, 4, 0, 1, 40,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.fourCC = c.fourCC;
        h.pixelFlags = c.pixelFlags;
        h.width = c.width;
        h.height = c.height;
        h.linearSize = c.linearSize;
        h.mipmapCount = c.mipmapCount;
        std::string payload = pattern(c.stored);
        std::unique_ptr<Texture> image = load(ddsFile(h, payload));
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->isCompressed());
        EXPECT_EQ(image->getWidth(), static_cast<int>(c.width));
        EXPECT_EQ(image->getHeight(), static_cast<int>(c.height));
        EXPECT_EQ(image->getFormat(), c.format);
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_EQ(image->getLevels(), c.levels);
        ASSERT_EQ(image->getDataSize(), c.size);
        std::string expected = payload;
        expected.resize(static_cast<size_t>(c.size), '\0');
        EXPECT_TRUE(bytesOf(*image) == expected);
    }
}

TEST(DdsLoaderTest, UncompressedImagesAreTurnedIntoRgbRowsTopFirst)
{
    DdsLoader loader;
    const unsigned int bgr[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const unsigned int rgb[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    const unsigned int none[3] = {0, 0, 0};
    const std::vector<int> fromBgr = {2, 1, 0};
    const std::vector<int> fromBgra = {2, 1, 0, 3};
    const std::vector<int> fromRgb = {0, 1, 2};
    const std::vector<int> fromRgba = {0, 1, 2, 3};
    struct Case {
        const char* name;
        unsigned int pixelFlags;
        int bitCount;
        const unsigned int* masks;
        long long alphaMask;     // -1: what a writer stores
        unsigned int flags;      // header flags: 0x8 says the pitch is given
        unsigned int pitch;
        unsigned int width, height, mipmapCount;
        int bytesPerPixel;
        int stride;
        const std::vector<int>* offsets;  // the stored byte of each component
        const char* description;
    };
    const unsigned int plain = 0x1007;
    const unsigned int pitched = 0x1007 | 0x8;
    const Case cases[] = {
        // 9 pixel bytes and 3 of padding per row.
        {"3 x 2 without alpha", 0, -1, bgr, -1, plain, 0, 3, 2, 0, 3, 12, &fromBgr,
         "DDS, 24-bit BGR"},
        {"3 x 2 with alpha", pixelAlpha, -1, bgr, -1, plain, 0, 3, 2, 0, 4, 12, &fromBgra,
         "DDS, 32-bit BGRA"},
        {"1 x 3 without alpha", 0, -1, bgr, -1, plain, 0, 1, 3, 1, 3, 4, &fromBgr,
         "DDS, 24-bit BGR"},
        {"5 x 1 without alpha", 0, -1, bgr, -1, plain, 0, 5, 1, 0, 3, 16, &fromBgr,
         "DDS, 24-bit BGR"},
        {"2 x 2 with alpha and smaller levels", pixelAlpha, -1, bgr, -1, plain, 0, 2, 2, 2, 4, 8,
         &fromBgra, "DDS, 32-bit BGRA"},
        // Bit count 0 and no masks: the alpha flag alone says 3 or 4 bytes.
        {"bit count 0", 0, 0, none, 0, plain, 0, 3, 2, 0, 3, 12, &fromBgr, "DDS, 24-bit BGR"},
        {"bit count 0 with alpha", pixelAlpha, 0, none, 0, plain, 0, 3, 2, 0, 4, 12, &fromBgra,
         "DDS, 32-bit BGRA"},
        // X8R8G8B8: four bytes a pixel, the fourth dropped.
        {"32 bits without alpha", 0, 32, bgr, 0, plain, 0, 3, 2, 0, 4, 12, &fromBgr,
         "DDS, 32-bit BGRX"},
        {"32 bits with no alpha mask", pixelAlpha, 32, bgr, 0, plain, 0, 3, 2, 0, 4, 12,
         &fromBgra, "DDS, 32-bit BGRA"},
        {"24-bit red first", 0, 24, rgb, 0, plain, 0, 3, 2, 0, 3, 12, &fromRgb,
         "DDS, 24-bit RGB"},
        {"32-bit red first with alpha", pixelAlpha, 32, rgb, -1, plain, 0, 3, 2, 0, 4, 12,
         &fromRgba, "DDS, 32-bit RGBA"},
        {"32-bit red first without alpha", 0, 32, rgb, 0, plain, 0, 2, 2, 0, 4, 8, &fromRgb,
         "DDS, 32-bit RGBX"},
        // Rows as long as the pitch says, when it says exactly the pixels; else padded.
        {"pitch of the pixels", 0, 24, bgr, 0, pitched, 9, 3, 2, 0, 3, 9, &fromBgr,
         "DDS, 24-bit BGR"},
        {"pitch of the pixels, smaller levels", 0, 24, bgr, 0, pitched, 15, 5, 3, 3, 3, 15,
         &fromBgr, "DDS, 24-bit BGR"},
        {"pitch of the padded rows", 0, 24, bgr, 0, pitched, 12, 3, 2, 0, 3, 12, &fromBgr,
         "DDS, 24-bit BGR"},
        {"pitch of neither", 0, 24, bgr, 0, pitched, 10, 3, 2, 0, 3, 12, &fromBgr,
         "DDS, 24-bit BGR"},
        {"pitch without its flag", 0, 24, bgr, 0, plain, 9, 3, 2, 0, 3, 12, &fromBgr,
         "DDS, 24-bit BGR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.pixelFlags = c.pixelFlags;
        h.fourCC = "DXT1";  // ignored without the fourCC flag
        h.bitCount = c.bitCount;
        std::memcpy(h.masks, c.masks, sizeof h.masks);
        h.alphaMask = c.alphaMask;
        h.flags = c.flags;
        h.pitch = c.pitch;
        h.width = c.width;
        h.height = c.height;
        h.mipmapCount = c.mipmapCount;
        if (!c.pitch)
            h.linearSize = 999999;  // not read for uncompressed data
        std::string top = pattern(static_cast<size_t>(c.stride) * c.height);
        const std::string file = ddsFile(h, top + pattern(64, 9));
        // The lookup's decode, converting where the pixels lie, agrees at every length.
        vitrel::test::expectConsumingAgrees(loader, {file});
        std::unique_ptr<Texture> image = load(file);
        ASSERT_NE(image, nullptr);
        int components = static_cast<int>(c.offsets->size());
        EXPECT_FALSE(image->isCompressed());
        EXPECT_EQ(image->getWidth(), static_cast<int>(c.width));
        EXPECT_EQ(image->getHeight(), static_cast<int>(c.height));
        EXPECT_EQ(image->getNumComponents(), components);
        EXPECT_EQ(image->getFormat(), static_cast<GLenum>(components == 4 ? GL_RGBA : GL_RGB));
        EXPECT_EQ(image->getLevels(), 1);
        EXPECT_EQ(image->getDescription(), c.description);
        EXPECT_TRUE(bytesOf(*image) == convertRows(top, static_cast<int>(c.width),
                                                   static_cast<int>(c.height), c.stride,
                                                   c.bytesPerPixel, *c.offsets));
    }
}

TEST(DdsLoaderTest, RefusesWhatIsNotADecodableImageAndSaysWhy)
{
    std::string good = ddsFile(Header(), pattern(8));
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } files[] = {
        {"empty file", "", "DDS: no \"DDS \" signature"},
        {"signature only", "DDS ", "DDS: file ends inside the header (holds 4 of 128 bytes)"},
        {"lower-case signature", "dds " + good.substr(4), "DDS: no \"DDS \" signature"},
        {"signature without its space", "DDS_" + good.substr(4), "DDS: no \"DDS \" signature"},
        {"ends inside the header", good.substr(0, 127),
         "DDS: file ends inside the header (holds 127 of 128 bytes)"},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        vitrel::clearError();
        EXPECT_EQ(load(c.file), nullptr);
        EXPECT_STREQ(vitrel::lastError(), c.reason);
        vitrel::clearError();
        Faces faces;
        EXPECT_FALSE(loadCube(c.file, faces));
        EXPECT_STREQ(vitrel::lastError(), c.reason);
    }

    auto with = [](auto change) {
        Header h;
        h.linearSize = 8;
        change(h);
        return h;
    };
    const struct {
        const char* name;
        Header header;
        size_t payload;  // bytes after the header
        const char* reason;
        const char* cubeReason;  // null: the same as the plain loader's
    } headers[] = {
        {"DXT2", with([](Header& h) { h.fourCC = "DXT2"; }), 64, "DDS: DXT2 is not read", nullptr},
        {"DXT4", with([](Header& h) { h.fourCC = "DXT4"; }), 64, "DDS: DXT4 is not read", nullptr},
        {"lower-case code", with([](Header& h) { h.fourCC = "dxt1"; }), 64,
         "DDS: dxt1 is not read", nullptr},
        {"no code", with([](Header& h) { h.fourCC = ""; }), 64,
         "DDS: fourCC 0x00000000 is not read", nullptr},
        {"zero width", with([](Header& h) { h.width = 0; }), 64,
         "DDS: image of 0 x 4 pixels is empty", nullptr},
        {"zero height", with([](Header& h) { h.height = 0; }), 64,
         "DDS: image of 4 x 0 pixels is empty", nullptr},
        {"zero width, uncompressed", with([](Header& h) { h.width = 0; h.pixelFlags = 0; }), 64,
         "DDS: image of 0 x 4 pixels is empty", nullptr},
        {"more than 2^28 pixels", with([](Header& h) { h.width = 16384; h.height = 16385; }), 64,
         "DDS: image of 16384 x 16385 exceeds the limit of 268435456 pixels", nullptr},
        {"more than 2^28 pixels, uncompressed",
         with([](Header& h) { h.width = 16385; h.height = 16384; h.pixelFlags = 0; }), 64,
         "DDS: image of 16385 x 16384 exceeds the limit of 268435456 pixels", nullptr},
        {"width past 32 signed bits", with([](Header& h) { h.width = 0x80000000u; h.height = 1; }),
         64, "DDS: image of 2147483648 x 1 exceeds the limit of 268435456 pixels", nullptr},
        {"largest width and height",
         with([](Header& h) { h.width = 0xFFFFFFFFu; h.height = 0xFFFFFFFFu; }), 64,
         "DDS: image of 4294967295 x 4294967295 exceeds the limit of 268435456 pixels", nullptr},
        // A 4 x 4 DXT1 picture needs 8 bytes: 128 may be announced, 129 may not.
        {"linear size past 16 times the need", with([](Header& h) { h.linearSize = 129; }), 64,
         "DDS: data size of 129 bytes is more than 16 times the 8 the image needs", nullptr},
        {"gigabytes on a 4 x 4 picture",
         with([](Header& h) { h.linearSize = 0x40000000u; h.mipmapCount = 1; }), 64,
         "DDS: data size of 1073741824 bytes is more than 16 times the 8 the image needs",
         nullptr},
        // Three levels are the whole chain of 4 x 4 pixels; a cube-map face adds them to the
        // linear size instead of multiplying.
        {"largest linear size with levels",
         with([](Header& h) { h.linearSize = 0xFFFFFFFFu; h.mipmapCount = 3; }), 64,
         "DDS: data size of 8589934590 bytes is more than 16 times the 24 the image needs",
         "DDS: data size of 4294967311 bytes is more than 16 times the 24 the image needs"},
        // The whole top level must be there; a 128-byte header no longer stands for a
        // gigabyte of zeros.
        {"data ends inside the top level",
         with([](Header& h) { h.fourCC = "DXT5"; h.width = 16; h.height = 16; h.linearSize = 0; }),
         100, "DDS: data ends before the top level (holds 100 of 256 bytes)",
         "DDS: data ends before the top level of face 0 (holds 100 of 256 bytes)"},
        {"linear size under the top level does not lower what must be there",
         with([](Header& h) { h.fourCC = "DXT5"; h.width = 16; h.height = 16; h.linearSize = 16; }),
         100, "DDS: data ends before the top level (holds 100 of 256 bytes)",
         "DDS: data ends before the top level of face 0 (holds 100 of 256 bytes)"},
        {"header only, 16384 x 16384",
         with([](Header& h) { h.width = 16384; h.height = 16384; h.linearSize = 0; }), 0,
         "DDS: data ends before the top level (holds 0 of 134217728 bytes)",
         "DDS: data ends before the top level of face 0 (holds 0 of 134217728 bytes)"},
        // 3 x 2 pixels of 3 bytes: a 12-byte row, then 9 bytes (the last padding may be
        // missing).
        {"uncompressed data ends inside the top level",
         with([](Header& h) { h.pixelFlags = 0; h.width = 3; h.height = 2; }), 20,
         "DDS: data ends before the top level (holds 20 of 21 bytes)",
         "DDS: data ends before the top level of face 0 (holds 20 of 21 bytes)"},
        {"24-bit pixels with a 32-bit alpha mask",
         with([](Header& h) { h.pixelFlags = pixelAlpha; h.bitCount = 24; }), 64,
         "DDS: alpha mask 0xff000000 does not fit in 24 bits", nullptr},
        {"24-bit pixels with the alpha flag and no alpha mask",
         with([](Header& h) { h.pixelFlags = pixelAlpha; h.bitCount = 24; h.alphaMask = 0; }), 64,
         "DDS: 24-bit pixels with the alpha flag and no alpha mask are not read", nullptr},
        {"12-bit pixels", with([](Header& h) { h.pixelFlags = 0; h.bitCount = 12; }), 64,
         "DDS: uncompressed pixels of 12 bits are not read", nullptr},
        {"16-bit pixels without masks",
         with([](Header& h) {
             h.pixelFlags = 0;
             h.bitCount = 16;
             h.masks[0] = h.masks[1] = h.masks[2] = 0;
         }),
         64, "DDS: 16-bit pixels without colour masks are not read", nullptr},
        {"mask of two runs",
         with([](Header& h) { h.pixelFlags = 0; h.masks[0] = 0x00FF00FF; }), 64,
         "DDS: red mask 0x00ff00ff is not one run of bits", nullptr},
        {"mask past the bit count",
         with([](Header& h) { h.pixelFlags = 0; h.bitCount = 16; h.masks[0] = 0x1F0000; }), 64,
         "DDS: red mask 0x001f0000 does not fit in 16 bits", nullptr},
        {"alpha mask over the green one",
         with([](Header& h) { h.pixelFlags = pixelAlpha; h.alphaMask = 0x0000FF00; }), 64,
         "DDS: green and alpha masks overlap", nullptr},
        {"luminance without its mask",
         with([](Header& h) {
             h.pixelFlags = 0x20000;
             h.bitCount = 8;
             h.masks[0] = 0;
         }),
         64, "DDS: luminance pixels without a luminance mask are not read", nullptr},
        {"YUV", with([](Header& h) { h.pixelFlags = 0x200; }), 64, "DDS: YUV pixels are not read",
         nullptr},
        {"palette-indexed",
         with([](Header& h) {
             h.pixelFlags = 0x20;
             h.bitCount = 8;
             h.masks[0] = h.masks[1] = h.masks[2] = 0;
         }),
         1024 + 64, "DDS: palette-indexed pixels (pixel-format flag 0x20) are not read", nullptr},
        {"alpha-only flag without an alpha mask",
         with([](Header& h) {
             h.pixelFlags = 0x2;
             h.bitCount = 8;
             h.masks[0] = h.masks[1] = h.masks[2] = 0;
             h.alphaMask = 0;
         }),
         64, "DDS: 8-bit pixels with the alpha-only flag and no alpha mask are not read", nullptr},
        {"bump map", with([](Header& h) { h.pixelFlags = 0x80000; h.bitCount = 16; }), 64,
         "DDS: bump-map pixels are not read", nullptr},
        {"numeric code", with([](Header& h) { h.fourCC = std::string("\x25\0\0\0", 4); }), 64,
         "DDS: fourCC 0x00000025 is not read", nullptr},
        {"volume texture",
         with([](Header& h) {
             h.flags |= 0x800000;
             h.depth = 4;
             h.caps2 = 0x200000;
         }),
         64, "DDS: block-compressed volumes are not read", nullptr},
    };
    for (const auto& c : headers) {
        SCOPED_TRACE(c.name);
        vitrel::clearError();
        EXPECT_EQ(load(ddsFile(c.header, pattern(c.payload))), nullptr);
        EXPECT_STREQ(vitrel::lastError(), c.reason);
        Header cube = c.header;
        cube.caps = cubeCaps;
        cube.caps2 |= cubeMap | allFaces;
        vitrel::clearError();
        Faces faces;
        EXPECT_FALSE(loadCube(ddsFile(cube, pattern(c.payload)), faces));
        EXPECT_STREQ(vitrel::lastError(), c.cubeReason ? c.cubeReason : c.reason);
    }

    // The limit itself is accepted: a 4 x 4 DXT1 picture announcing 16 times its need.
    Header h;
    h.linearSize = 128;
    std::unique_ptr<Texture> image = load(ddsFile(h, pattern(8)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getDataSize(), 128);

    // A face after the first that lacks its top level is named.
    Header cube;
    cube.caps = cubeCaps;
    cube.caps2 = cubeMap | 0x400 | 0x1000 | 0x8000;
    Faces faces;
    EXPECT_FALSE(loadCube(ddsFile(cube, pattern(20)), faces));
    EXPECT_STREQ(vitrel::lastError(),
                 "DDS: data ends before the top level of face 5 (holds 4 of 8 bytes)");
}

TEST(DdsLoaderTest, MaskLayoutsAreWidenedToEightBitsPerChannel)
{
    // Two pixels each; a channel of fewer than 8 bits repeats its high bits (5 bits 00001 are
    // 0x08, 3 bits 001 are 0x24, 2 bits 10 are 0xAA), one of more keeps its top 8.
    struct Case {
        const char* name;
        unsigned int pixelFlags;
        int bitCount;
        unsigned int masks[4];  // red, green, blue, alpha
        std::string stored;
        int components;
        std::string expected;
        const char* description;
    };
    const unsigned int rgb = 0x40;
    const unsigned int luminance = 0x20000;
    const Case cases[] = {
        {"8-bit luminance", luminance, 8, {0xFF, 0, 0, 0}, "\x10\xF0", 3,
         "\x10\x10\x10\xF0\xF0\xF0", "DDS, 8-bit luminance"},
        // One writer's mask for 8-bit luminance: the top byte of a 32-bit value.
        {"8-bit luminance with the mask 0xFF000000", luminance, 8, {0xFF000000, 0, 0, 0},
         "\x10\xF0", 3, "\x10\x10\x10\xF0\xF0\xF0", "DDS, 8-bit luminance"},
        {"luminance and alpha", luminance | pixelAlpha, 16, {0xFF, 0, 0, 0xFF00},
         "\x10\x80\xF0\xFF", 4, "\x10\x10\x10\x80\xF0\xF0\xF0\xFF",
         "DDS, 16-bit luminance and alpha"},
        {"16-bit luminance", luminance, 16, {0xFFFF, 0, 0, 0}, "\x34\x12\xFF\xFF", 3,
         "\x12\x12\x12\xFF\xFF\xFF", "DDS, 16-bit luminance"},
        {"alpha alone", 0x2, 8, {0, 0, 0, 0xFF}, "\x7F\x01", 1, "\x7F\x01", "DDS, 8-bit alpha"},
        {"5:6:5", rgb, 16, {0xF800, 0x07E0, 0x001F, 0}, std::string("\x00\xF8\xE1\x07", 4), 3,
         std::string("\xFF\x00\x00\x00\xFF\x08", 6), "DDS, 16-bit B5G6R5"},
        {"5:5:5:1", rgb | pixelAlpha, 16, {0x7C00, 0x03E0, 0x001F, 0x8000},
         std::string("\x00\xC0\x1F\x00", 4), 4, std::string("\x84\x00\x00\xFF\x00\x00\xFF\x00", 8),
         "DDS, 16-bit B5G5R5A1"},
        {"4:4:4:4", rgb | pixelAlpha, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, "\x34\x12\xA0\xF0", 4,
         std::string("\x22\x33\x44\x11\x00\xAA\x00\xFF", 8), "DDS, 16-bit B4G4R4A4"},
        {"5:5:5 without alpha", rgb, 16, {0x7C00, 0x03E0, 0x001F, 0x8000},
         std::string("\xFF\xFF\x00\x00", 4), 3, std::string("\xFF\xFF\xFF\x00\x00\x00", 6),
         "DDS, 16-bit B5G5R5X1"},
        {"3:3:2", rgb, 8, {0xE0, 0x1C, 0x03, 0}, "\xE3\x24", 3,
         std::string("\xFF\x00\xFF\x24\x24\x00", 6), "DDS, 8-bit B2G3R3"},
        {"10-bit channels", rgb | pixelAlpha, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         std::string("\x04\x00\xF8\xBF\x00\x00\x00\x00", 8), 4,
         std::string("\xFF\x80\x01\xAA\x00\x00\x00\x00", 8), "DDS, 32-bit B10G10R10A2"},
        {"red and green only", rgb, 16, {0x00FF, 0xFF00, 0, 0}, "\x12\x34\x56\x78", 3,
         std::string("\x12\x34\x00\x56\x78\x00", 6), "DDS, 16-bit RG"},
        {"alpha in the low byte", rgb | pixelAlpha, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF},
         "\x01\x02\x03\x04\x05\x06\x07\x08", 4, "\x04\x03\x02\x01\x08\x07\x06\x05",
         "DDS, 32-bit ABGR"},
        {"green first", rgb, 24, {0x00FF00, 0x0000FF, 0xFF0000, 0}, "\x01\x02\x03\x04\x05\x06", 3,
         "\x02\x01\x03\x05\x04\x06", "DDS, 24-bit GRB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.pixelFlags = c.pixelFlags;
        h.bitCount = c.bitCount;
        std::memcpy(h.masks, c.masks, sizeof h.masks);
        h.alphaMask = c.masks[3];
        h.width = 2;
        h.height = 1;
        std::unique_ptr<Texture> image = load(ddsFile(h, c.stored));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_EQ(image->getDescription(), c.description);
        EXPECT_EQ(::testing::PrintToString(bytesOf(*image)), ::testing::PrintToString(c.expected));
    }
}

TEST(DdsLoaderTest, LayoutsNamedByTheirFormatNumberReadAsTheirMasks)
{
    // Some writers put the Direct3D format number in the fourCC field (with the fourCC flag)
    // instead of masks; each reads as the same layout spelled in masks.
    struct Case {
        unsigned int number;
        unsigned int pixelFlags;
        int bitCount;
        unsigned int masks[4];
        const char* description;
    };
    const Case cases[] = {
        {20, 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}, "DDS, 24-bit BGR"},
        {21, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, "DDS, 32-bit BGRA"},
        {22, 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}, "DDS, 32-bit BGRX"},
        {23, 0x40, 16, {0xF800, 0x07E0, 0x001F, 0}, "DDS, 16-bit B5G6R5"},
        {25, 0x41, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, "DDS, 16-bit B5G5R5A1"},
        {26, 0x41, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, "DDS, 16-bit B4G4R4A4"},
        {28, 0x2, 8, {0, 0, 0, 0xFF}, "DDS, 8-bit alpha"},
        {32, 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, "DDS, 32-bit RGBA"},
        {50, 0x20000, 8, {0xFF, 0, 0, 0}, "DDS, 8-bit luminance"},
        {51, 0x20001, 16, {0xFF, 0, 0, 0xFF00}, "DDS, 16-bit luminance and alpha"},
        {52, 0x20001, 8, {0x0F, 0, 0, 0xF0}, "DDS, 8-bit luminance and alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Header masked;
        masked.pixelFlags = c.pixelFlags;
        masked.bitCount = c.bitCount;
        std::memcpy(masked.masks, c.masks, sizeof masked.masks);
        masked.alphaMask = c.masks[3];
        masked.width = 3;
        masked.height = 2;
        Header numbered;
        numbered.fourCC = std::string(1, static_cast<char>(c.number)) + std::string(3, '\0');
        numbered.width = 3;
        numbered.height = 2;
        std::string pixels = pattern(2 * 12);
        std::unique_ptr<Texture> expected = load(ddsFile(masked, pixels));
        std::unique_ptr<Texture> image = load(ddsFile(numbered, pixels));
        ASSERT_NE(expected, nullptr) << vitrel::lastError();
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_TRUE(sameImage(image.get(), expected.get()));
        EXPECT_EQ(image->getDescription(), c.description);
    }
}

namespace {

const unsigned int dimension1D = 2;
const unsigned int dimension2D = 3;
const unsigned int dx10Cube = 0x4;

// The 20-byte DX10 header.
std::string dx10Header(unsigned int dxgi, unsigned int dimension = dimension2D,
                       unsigned int misc = 0, unsigned int arraySize = 1)
{
    std::string out;
    putU32(out, dxgi);
    putU32(out, dimension);
    putU32(out, misc);
    putU32(out, arraySize);
    putU32(out, 0);  // alpha mode
    return out;
}

// A DX10 file of width x height pixels and levels levels: both headers, then payload.
std::string dx10File(unsigned int width, unsigned int height, unsigned int levels,
                     const std::string& dx10, const std::string& payload)
{
    Header h;
    h.fourCC = "DX10";
    h.width = width;
    h.height = height;
    h.mipmapCount = levels;
    return ddsFile(h, dx10 + payload);
}

} // namespace

TEST(DdsLoaderTest, BlockFormatsOfTheDx10HeaderAndNewerCodesKeepTheWholeChain)
{
    // 8 x 8 pixels with the full chain of 4 levels: 4 + 1 + 1 + 1 blocks.
    struct Case {
        const char* name;
        unsigned int dxgi;     // 0: fourCC in the plain header
        const char* fourCC;
        GLenum format;
        int blockSize;
        int components;
        const char* description;
    };
    const Case cases[] = {
        {"BC1 typeless", 70, nullptr, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, "BC1"},
        {"BC1", 71, nullptr, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, "BC1"},
        {"BC1 sRGB", 72, nullptr, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8, 4, "BC1 sRGB"},
        {"BC2", 74, nullptr, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, "BC2"},
        {"BC2 sRGB", 75, nullptr, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16, 4, "BC2 sRGB"},
        {"BC3", 77, nullptr, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, "BC3"},
        {"BC3 sRGB", 78, nullptr, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16, 4, "BC3 sRGB"},
        {"BC4", 80, nullptr, GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4"},
        {"BC4 signed", 81, nullptr, GL_COMPRESSED_SIGNED_RED_RGTC1, 8, 1, "BC4 signed"},
        {"BC5 typeless", 82, nullptr, GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5"},
        {"BC5 signed", 84, nullptr, GL_COMPRESSED_SIGNED_RG_RGTC2, 16, 2, "BC5 signed"},
        {"BC6H", 95, nullptr, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, 16, 3, "BC6H"},
        {"BC6H signed", 96, nullptr, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, 16, 3, "BC6H signed"},
        {"BC7 typeless", 97, nullptr, GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, 4, "BC7"},
        {"BC7", 98, nullptr, GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, 4, "BC7"},
        {"BC7 sRGB", 99, nullptr, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, 16, 4, "BC7 sRGB"},
        {"ATI1", 0, "ATI1", GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4"},
        {"BC4U", 0, "BC4U", GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4"},
        {"BC4S", 0, "BC4S", GL_COMPRESSED_SIGNED_RED_RGTC1, 8, 1, "BC4 signed"},
        {"ATI2", 0, "ATI2", GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5"},
        {"BC5U", 0, "BC5U", GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5"},
        {"BC5S", 0, "BC5S", GL_COMPRESSED_SIGNED_RG_RGTC2, 16, 2, "BC5 signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t chain = static_cast<size_t>(c.blockSize) * 7;
        std::string payload = pattern(chain + 8);
        std::string file;
        if (c.fourCC) {
            Header h;
            h.fourCC = c.fourCC;
            h.width = 8;
            h.height = 8;
            h.mipmapCount = 4;
            h.linearSize = 8;  // not the rule of these codes
            file = ddsFile(h, payload);
        } else {
            file = dx10File(8, 8, 4, dx10Header(c.dxgi), payload);
        }
        std::unique_ptr<Texture> image = load(file);
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_TRUE(image->isCompressed());
        EXPECT_EQ(image->getFormat(), c.format);
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_EQ(image->getLevels(), 4);
        EXPECT_EQ(image->getDescription(), std::string("DDS, ") + c.description + ", 4 levels");
        EXPECT_TRUE(bytesOf(*image) == payload.substr(0, chain));

        // Cut inside the second level: the top level stays, the rest is zero.
        std::string cut = file.substr(0, file.size() - payload.size() + c.blockSize * 4 + 3);
        image = load(cut);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(bytesOf(*image) == payload.substr(0, c.blockSize * 4 + 3) +
                                           std::string(chain - c.blockSize * 4 - 3, '\0'));
    }
}

TEST(DdsLoaderTest, UncompressedFormatsOfTheDx10HeaderHaveUnpaddedRows)
{
    // 3 x 2 pixels, so that rows of 1, 2 or 3 bytes a pixel would be padded in the plain header.
    struct Case {
        unsigned int dxgi;
        const char* name;
        int bytesPerPixel;
        std::vector<int> offsets;  // the stored byte of each component; -1: zero
        const char* description;
    };
    const Case cases[] = {
        {27, "R8G8B8A8 typeless", 4, {0, 1, 2, 3}, "R8G8B8A8"},
        {28, "R8G8B8A8", 4, {0, 1, 2, 3}, "R8G8B8A8"},
        {29, "R8G8B8A8 sRGB", 4, {0, 1, 2, 3}, "R8G8B8A8 sRGB"},
        {87, "B8G8R8A8", 4, {2, 1, 0, 3}, "B8G8R8A8"},
        {91, "B8G8R8A8 sRGB", 4, {2, 1, 0, 3}, "B8G8R8A8 sRGB"},
        {88, "B8G8R8X8", 4, {2, 1, 0}, "B8G8R8X8"},
        {93, "B8G8R8X8 sRGB", 4, {2, 1, 0}, "B8G8R8X8 sRGB"},
        {61, "R8 as grey", 1, {0, 0, 0}, "R8"},
        {49, "R8G8 with blue 0", 2, {0, 1, -1}, "R8G8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int stride = 3 * c.bytesPerPixel;
        std::string stored = pattern(static_cast<size_t>(stride) * 2);
        std::unique_ptr<Texture> image = load(dx10File(3, 2, 1, dx10Header(c.dxgi), stored));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_FALSE(image->isCompressed());
        EXPECT_EQ(image->getNumComponents(), static_cast<int>(c.offsets.size()));
        EXPECT_EQ(image->getDescription(), std::string("DDS, ") + c.description);
        std::string expected;
        for (int i = 0; i < 6; i++) {
            for (int offset : c.offsets)
                expected += offset < 0 ? '\0' : stored[static_cast<size_t>(i * c.bytesPerPixel + offset)];
        }
        EXPECT_EQ(::testing::PrintToString(bytesOf(*image)), ::testing::PrintToString(expected));
    }

    // The 16-bit formats widen their channels as the plain header's masks do.
    const struct {
        unsigned int dxgi;
        std::string stored;
        std::string expected;
    } packed[] = {
        {85, std::string("\x00\xF8\xE1\x07", 4), std::string("\xFF\x00\x00\x00\xFF\x08", 6)},
        {86, std::string("\x00\xC0\x1F\x00", 4), std::string("\x84\x00\x00\xFF\x00\x00\xFF\x00", 8)},
        {115, "\x34\x12\xA0\xF0", std::string("\x22\x33\x44\x11\x00\xAA\x00\xFF", 8)},
    };
    for (const auto& c : packed) {
        SCOPED_TRACE(c.dxgi);
        std::unique_ptr<Texture> image = load(dx10File(2, 1, 1, dx10Header(c.dxgi), c.stored));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_EQ(::testing::PrintToString(bytesOf(*image)), ::testing::PrintToString(c.expected));
    }

    // The pitch overrules when it names the padded rows.
    Header h;
    h.fourCC = "DX10";
    h.width = 3;
    h.height = 2;
    h.flags |= 0x8;
    h.pitch = 4;
    std::string stored = std::string("\x01\x02\x03", 3) + '\xEE' + "\x04\x05\x06";
    std::unique_ptr<Texture> image = load(ddsFile(h, dx10Header(61) + stored));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(bytesOf(*image) == "\x01\x01\x01\x02\x02\x02\x03\x03\x03\x04\x04\x04\x05\x05\x05\x06\x06\x06");
}

TEST(DdsLoaderTest, Dx10CubeMapsHoldSixFacesAndArraysOneSlice)
{
    // A BC7 cube map of 4 x 4 faces with two levels per face: 16 + 16 bytes each.
    std::string payload = pattern(6 * 32);
    std::string file = dx10File(4, 4, 2, dx10Header(98, dimension2D, dx10Cube), payload);
    Faces faces;
    ASSERT_TRUE(loadCube(file, faces)) << vitrel::lastError();
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(faces.slot[i], nullptr);
        EXPECT_EQ(faces.slot[i]->getFormat(), static_cast<GLenum>(GL_COMPRESSED_RGBA_BPTC_UNORM_ARB));
        EXPECT_EQ(faces.slot[i]->getLevels(), 2);
        EXPECT_TRUE(bytesOf(*faces.slot[i]) == payload.substr(static_cast<size_t>(i) * 32, 32));
    }
    // The plain loader gives the first face.
    std::unique_ptr<Texture> first = load(file);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(bytesOf(*first) == payload.substr(0, 32));

    // Uncompressed faces follow one another with their smaller levels.
    std::string pixels = pattern(6 * (16 + 4));
    Faces rgba;
    ASSERT_TRUE(loadCube(dx10File(2, 2, 2, dx10Header(28, dimension2D, dx10Cube), pixels), rgba));
    for (int i = 0; i < 6; i++) {
        ASSERT_NE(rgba.slot[i], nullptr) << i;
        EXPECT_TRUE(bytesOf(*rgba.slot[i]) == pixels.substr(static_cast<size_t>(i) * 20, 16)) << i;
    }

    // A cube map whose last face lacks its top level.
    Faces cut;
    EXPECT_FALSE(loadCube(file.substr(0, file.size() - 20), cut));
    EXPECT_STREQ(vitrel::lastError(),
                 "DDS: data ends before the top level of face 5 (holds 12 of 16 bytes)");

    // A 2D DX10 file is no cube map, whatever its plain caps say.
    Header h;
    h.fourCC = "DX10";
    h.caps = cubeCaps;
    h.caps2 = cubeMap | allFaces;
    Faces flat;
    EXPECT_FALSE(loadCube(ddsFile(h, dx10Header(71) + pattern(6 * 8)), flat));
    EXPECT_STREQ(vitrel::lastError(), "DDS: not a cube map (the DX10 header has no cube flag)");

    // A 1D texture and an array of one slice are plain images; so are a dimension of 0
    // (read as 2D) and an array size of 0 (one slice), as some writers leave them.
    const struct { unsigned int dimension; unsigned int arraySize; } plain[] = {
        {dimension1D, 1}, {dimension2D, 1}, {0, 1}, {dimension2D, 0}, {0, 0}};
    for (const auto& p : plain) {
        SCOPED_TRACE(std::to_string(p.dimension) + " " + std::to_string(p.arraySize));
        std::unique_ptr<Texture> image =
            load(dx10File(4, 1, 1, dx10Header(71, p.dimension, 0, p.arraySize), pattern(8)));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        EXPECT_EQ(image->getWidth(), 4);
        EXPECT_EQ(image->getHeight(), 1);
    }
}

TEST(DdsLoaderTest, DecodedBlockFormatsAreUprightWithTheirChannelConventions)
{
    // 4 x 8 pixels: a top block and a bottom block, each of one value per channel (both
    // endpoints equal, every index 0). One channel is grey, two are red and green with blue 0,
    // signed values map -127 to 0, 0 to 128 and 127 to 255; row 0 is the top row.
    auto channel = [](unsigned char value) { return std::string(1, static_cast<char>(value)) +
                                                    static_cast<char>(value) + std::string(6, '\0'); };
    struct Case {
        const char* name;
        std::string file;
        std::string top, bottom;  // the RGBA texel of each half
    };
    Header ati1;
    ati1.fourCC = "ATI1";
    ati1.width = 4;
    ati1.height = 8;
    const Case cases[] = {
        {"BC4", dx10File(4, 8, 1, dx10Header(80), channel(0x80) + channel(0xFF)),
         "\x80\x80\x80\xFF", "\xFF\xFF\xFF\xFF"},
        {"ATI1", ddsFile(ati1, channel(0x10) + channel(0x00)), "\x10\x10\x10\xFF",
         std::string("\x00\x00\x00\xFF", 4)},
        {"BC4 signed", dx10File(4, 8, 1, dx10Header(81), channel(0x00) + channel(0x7F)),
         std::string("\x80\x80\x80\xFF", 4), "\xFF\xFF\xFF\xFF"},
        {"BC5", dx10File(4, 8, 1, dx10Header(83),
                         channel(0x40) + channel(0xC0) + channel(0xFF) + channel(0x00)),
         std::string("\x40\xC0\x00\xFF", 4), std::string("\xFF\x00\x00\xFF", 4)},
        {"BC5 signed", dx10File(4, 8, 1, dx10Header(84),
                                channel(0x81) + channel(0x7F) + channel(0x00) + channel(0x00)),
         std::string("\x00\xFF\x00\xFF", 4), std::string("\x80\x80\x00\xFF", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> image = load(c.file);
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        std::unique_ptr<Texture> decoded(vitrel::decompressTexture(*image));
        ASSERT_NE(decoded, nullptr) << vitrel::lastError();
        std::string expected;
        for (int i = 0; i < 16; i++)
            expected += c.top;
        for (int i = 0; i < 16; i++)
            expected += c.bottom;
        EXPECT_EQ(::testing::PrintToString(bytesOf(*decoded)), ::testing::PrintToString(expected));
    }
}

TEST(DdsLoaderTest, RefusesWhatTheDx10HeaderCannotGiveAndSaysWhy)
{
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"ten-bit format", dx10File(4, 4, 1, dx10Header(24), pattern(128)),
         "DDS: DXGI format 24 (R10G10B10A2_UNORM) is not read"},
        {"signed bytes", dx10File(4, 4, 1, dx10Header(31), pattern(128)),
         "DDS: DXGI format 31 (R8G8B8A8_SNORM) is not read"},
        {"unknown format", dx10File(4, 4, 1, dx10Header(200), pattern(128)),
         "DDS: DXGI format 200 is not read"},
        {"no format", dx10File(4, 4, 1, dx10Header(0), pattern(128)),
         "DDS: DXGI format 0 is not read"},
        {"array of volumes", dx10File(4, 4, 1, dx10Header(28, 4, 0, 2), pattern(128)),
         "DDS: arrays of 2 volumes are not read"},
        {"buffer", dx10File(4, 4, 1, dx10Header(71, 1), pattern(128)),
         "DDS: resource dimension 1 is not read"},
        {"array of six", dx10File(4, 4, 1, dx10Header(71, dimension2D, 0, 6), pattern(128)),
         "DDS: block-compressed texture arrays are not read"},
        {"two cubes", dx10File(4, 4, 1, dx10Header(71, dimension2D, dx10Cube, 2), pattern(128)),
         "DDS: block-compressed texture arrays are not read"},
        {"ends inside the DX10 header", dx10File(4, 4, 1, dx10Header(71).substr(0, 12), ""),
         "DDS: file ends inside the DX10 header (holds 140 of 148 bytes)"},
        {"ends inside the top level", dx10File(8, 8, 1, dx10Header(98), pattern(63)),
         "DDS: data ends before the top level (holds 63 of 64 bytes)"},
        {"uncompressed ends inside the top level", dx10File(3, 2, 1, dx10Header(61), pattern(5)),
         "DDS: data ends before the top level (holds 5 of 6 bytes)"},
        {"lying level count on a large picture",
         dx10File(16384, 16384, 0xFFFFFFFFu, dx10Header(98), pattern(64)),
         "DDS: data ends before the top level (holds 64 of 268435456 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vitrel::clearError();
        EXPECT_EQ(load(c.file), nullptr);
        EXPECT_STREQ(vitrel::lastError(), c.reason);
    }
}

TEST(DdsLoaderTest, CubemapsReadTheStoredFacesInOrder)
{
    struct Case {
        const char* name;
        const char* fourCC;
        unsigned int pixelFlags;
        unsigned int width, height, linearSize, mipmapCount, faces;
        GLenum format;
        int components;
        int levels;
        long long faceSize;
    };
    const unsigned int dxt = pixelFourCC;
    const Case cases[] = {
        {"two dxt1 faces", "DXT1", dxt, 8, 8, 0, 1, cubeMap | 0x400 | 0x1000,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 32},
        // The 4 x 4, 2 x 2 and 1 x 1 levels take one block each.
        {"dxt5, seven levels, no linear size", "DXT5", dxt, 64, 64, 0, 7, cubeMap | allFaces,
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 7, 4096 + 1024 + 256 + 64 + 16 + 16 + 16},
        {"dxt5, seven levels, linear size", "DXT5", dxt, 64, 64, 4096, 7, cubeMap | allFaces,
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 7, 4096 + 1024 + 256 + 64 + 16 + 16 + 16},
        // The linear size replaces the top level's size; the smaller levels are computed.
        {"linear size larger than the top level", "DXT1", dxt, 8, 8, 40, 2, cubeMap | 0x8000,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 2, 48},
        {"dxt1 with alpha has four components", "DXT1", dxt | pixelAlpha, 4, 4, 0, 0,
         cubeMap | 0x800, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 1, 8},
        {"dxt3 non-square", "DXT3", dxt, 8, 2, 0, 4, cubeMap | 0x2000 | 0x4000,
         GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 4, 32 + 16 + 16 + 16},
        {"cube bit and no face", "DXT1", dxt, 4, 4, 0, 1, cubeMap,
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.fourCC = c.fourCC;
        h.pixelFlags = c.pixelFlags;
        h.width = c.width;
        h.height = c.height;
        h.linearSize = c.linearSize;
        h.mipmapCount = c.mipmapCount;
        h.caps = cubeCaps;
        h.caps2 = c.faces;
        std::string payload = pattern(static_cast<size_t>(c.faceSize) * 6 + 16);
        Faces faces;
        ASSERT_TRUE(loadCube(ddsFile(h, payload), faces));
        size_t offset = 0;
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            if (!(c.faces & (0x400u << i))) {
                EXPECT_EQ(faces.slot[i], nullptr);
                continue;
            }
            ASSERT_NE(faces.slot[i], nullptr);
            const Texture& face = *faces.slot[i];
            EXPECT_TRUE(face.isCompressed());
            EXPECT_EQ(face.getWidth(), static_cast<int>(c.width));
            EXPECT_EQ(face.getHeight(), static_cast<int>(c.height));
            EXPECT_EQ(face.getFormat(), c.format);
            EXPECT_EQ(face.getNumComponents(), c.components);
            EXPECT_EQ(face.getLevels(), c.levels);
            ASSERT_EQ(face.getDataSize(), c.faceSize);
            EXPECT_TRUE(bytesOf(face) == payload.substr(offset, static_cast<size_t>(c.faceSize)));
            offset += static_cast<size_t>(c.faceSize);
        }
    }
}

TEST(DdsLoaderTest, UncompressedCubemapsSkipEachFacesSmallerLevels)
{
    struct Case {
        const char* name;
        bool alpha;
        unsigned int width, height, mipmapCount;
        unsigned int pitch;  // 0: no pitch flag
        int stride;          // of the top level
        size_t smaller;      // bytes of the smaller levels of one face
    };
    const Case cases[] = {
        // Three levels announced, but the chain of 3 x 2 pixels ends at the second (1 x 1):
        // 12-byte rows, then one 4-byte row.
        {"3 x 2 without alpha", false, 3, 2, 3, 0, 12, 4},
        {"3 x 2 with alpha", true, 3, 2, 3, 0, 12, 4},
        // Rows of exactly the pitch on every level: 2 x 1, then 1 x 1, of 3 bytes.
        {"5 x 3 rows of the pitch", false, 5, 3, 3, 15, 15, 6 + 3},
        {"5 x 3 padded rows", false, 5, 3, 3, 0, 16, 8 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int components = c.alpha ? 4 : 3;
        Header h;
        h.pixelFlags = c.alpha ? pixelAlpha : 0;
        h.width = c.width;
        h.height = c.height;
        h.mipmapCount = c.mipmapCount;
        if (c.pitch) {
            h.flags |= 0x8;
            h.pitch = c.pitch;
        }
        h.caps = cubeCaps;
        h.caps2 = cubeMap | 0x400 | 0x2000 | 0x8000;
        std::string payload;
        std::vector<std::string> tops;
        for (int face = 0; face < 3; face++) {
            tops.push_back(pattern(static_cast<size_t>(c.stride) * c.height, 11 * face + 1));
            payload += tops.back() + pattern(c.smaller, 99);
        }
        Faces faces;
        ASSERT_TRUE(loadCube(ddsFile(h, payload), faces));
        const int stored[3] = {0, 3, 5};
        for (int k = 0; k < 3; k++) {
            Texture* face = faces.slot[stored[k]];
            ASSERT_NE(face, nullptr) << k;
            EXPECT_FALSE(face->isCompressed());
            EXPECT_EQ(face->getNumComponents(), components);
            EXPECT_TRUE(bytesOf(*face) == toRgb(tops[k], static_cast<int>(c.width),
                                                static_cast<int>(c.height), components,
                                                c.stride))
                << k;
        }
        for (int i : {1, 2, 4})
            EXPECT_EQ(faces.slot[i], nullptr) << i;
    }
}

TEST(DdsLoaderTest, CubemapsNeedTheirCapsAndLeaveTheSlotsOtherwise)
{
    Header cube;
    cube.caps = cubeCaps;
    cube.caps2 = cubeMap | allFaces;
    std::string payload = pattern(6 * 8);
    struct Case {
        const char* name;
        unsigned int flags, caps, caps2;
    };
    const Case cases[] = {
        {"plain 2D file", 0x1007, 0x1000, 0},
        {"caps not valid", 0x1006, cubeCaps, cubeMap | allFaces},
        {"not complex", 0x1007, 0x1000, cubeMap | allFaces},
        {"not a texture", 0x1007, 0x8, cubeMap | allFaces},
        {"faces without the cube-map bit", 0x1007, cubeCaps, allFaces},
    };
    Texture sentinel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h = cube;
        h.flags = c.flags;
        h.caps = c.caps;
        h.caps2 = c.caps2;
        std::string file = ddsFile(h, payload);
        Texture* slots[6];
        for (Texture*& slot : slots)
            slot = &sentinel;
        std::unique_ptr<Data> data = dataOf(file);
        DdsLoader loader;
        EXPECT_FALSE(loader.loadCubemap(*data, slots));
        for (Texture* slot : slots)
            EXPECT_EQ(slot, &sentinel);
        // The plain loader takes no notice of the caps.
        std::unique_ptr<Texture> image = load(file);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(bytesOf(*image) == payload.substr(0, 8));
    }
}

// Cutting a file anywhere past its top level (the last stored face's, for a cube map) gives
// the images that the cut file padded with zeros to its full length gives: every image keeps
// its size, the bytes present are used and the rest is zero. A cut before is refused.
TEST(DdsLoaderTest, TruncatedFilesKeepTheBytesPresentAndZeroTheRest)
{
    struct Case {
        const char* name;
        Header header;
        size_t payload;
        size_t needed;  // the payload bytes that must be there
        bool cube;
        std::string dx10;  // the DX10 header before the payload, if any
    };
    auto make = [](auto change) {
        Header h;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"dxt1 with levels",
         make([](Header& h) { h.width = 8; h.height = 8; h.mipmapCount = 4; h.linearSize = 32; }),
         64, 32, false, ""},
        {"dxt5 top level",
         make([](Header& h) { h.fourCC = "DXT5"; h.width = 5; h.height = 6; }), 64, 64, false, ""},
        // Two 12-byte rows and the 12 pixel bytes of the third.
        {"uncompressed with alpha and levels",
         make([](Header& h) { h.pixelFlags = pixelAlpha; h.width = 3; h.height = 3; h.mipmapCount = 2; }),
         36 + 4, 36, false, ""},
        {"uncompressed without alpha",
         make([](Header& h) { h.pixelFlags = 0; h.width = 3; h.height = 3; }), 36, 33, false, ""},
        // Faces of 32 + 16 bytes; the third starts at 96.
        {"dxt3 cube map",
         make([](Header& h) {
             h.fourCC = "DXT3"; h.width = 4; h.height = 8; h.mipmapCount = 2;
             h.caps = cubeCaps; h.caps2 = cubeMap | 0x400 | 0x1000 | 0x8000;
         }),
         3 * 48, 96 + 32, true, ""},
        // Faces of 8 + 8 + 6 bytes, then a 1 x 1 level of 4; the second starts at 28.
        {"uncompressed cube map",
         make([](Header& h) {
             h.pixelFlags = 0; h.width = 2; h.height = 3; h.mipmapCount = 2;
             h.caps = cubeCaps; h.caps2 = cubeMap | 0x800 | 0x4000;
         }),
         2 * (24 + 4), 28 + 22, true, ""},
        // A BC7 chain of 8 x 8 pixels: 64 + 16 + 16 + 16 bytes.
        {"dx10 bc7 with levels",
         make([](Header& h) { h.fourCC = "DX10"; h.width = 8; h.height = 8; h.mipmapCount = 4; }),
         112, 64, false, dx10Header(98)},
        // Six BC4 faces of 4 x 8 and two levels: 16 + 8 bytes each; the sixth starts at 120.
        {"dx10 bc4 cube map",
         make([](Header& h) { h.fourCC = "DX10"; h.width = 4; h.height = 8; h.mipmapCount = 2; }),
         6 * 24, 120 + 16, true, dx10Header(80, dimension2D, dx10Cube)},
        // Unpadded 8-byte rows of a 2 x 3 B8G8R8X8 picture, then its 1 x 1 level.
        {"dx10 uncompressed",
         make([](Header& h) { h.fourCC = "DX10"; h.width = 2; h.height = 3; h.mipmapCount = 2; }),
         24 + 4, 24, false, dx10Header(88)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string full = ddsFile(c.header, c.dx10 + pattern(c.payload));
        for (size_t cut = 0; cut <= full.size(); cut++) {
            SCOPED_TRACE(cut);
            std::string part = full.substr(0, cut);
            std::string padded = part + std::string(full.size() - cut, '\0');
            bool held = cut >= 128 + c.dx10.size() + c.needed;
            if (!c.cube) {
                std::unique_ptr<Texture> image = load(part);
                EXPECT_EQ(image != nullptr, held);
                if (image) {
                    EXPECT_TRUE(sameImage(image.get(), load(padded).get()));
                }
                continue;
            }
            Faces faces;
            bool loaded = loadCube(part, faces);
            EXPECT_EQ(loaded, held);
            if (!loaded)
                continue;
            Faces expected;
            ASSERT_TRUE(loadCube(padded, expected));
            for (int i = 0; i < 6; i++)
                EXPECT_TRUE(sameImage(faces.slot[i], expected.slot[i])) << i;
        }
    }

    // One cut spelled out: a DXT1 file cut inside its second level keeps the whole top level
    // and the present part of the second, and still records every level.
    Header h;
    h.width = 8;
    h.height = 8;
    h.mipmapCount = 4;
    std::string payload = pattern(56);
    std::unique_ptr<Texture> image = load(ddsFile(h, payload).substr(0, 128 + 35));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getLevels(), 4);
    ASSERT_EQ(image->getDataSize(), 32);
    EXPECT_TRUE(bytesOf(*image) == payload.substr(0, 32));
    h.linearSize = 32;
    image = load(ddsFile(h, payload).substr(0, 128 + 35));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getDataSize(), 64);
    EXPECT_TRUE(bytesOf(*image) == payload.substr(0, 35) + std::string(29, '\0'));
}

TEST(DdsLoaderTest, LevelCountsStopAtTheFullChain)
{
    // The chain of w x h pixels has floor(log2(max(w, h))) + 1 levels; a larger count is taken
    // as that before the sizes are worked out, so that it neither multiplies the linear size
    // nor adds levels past 1 x 1.
    struct Case {
        const char* name;
        unsigned int width, height, linearSize, mipmapCount;
        int levels;
        long long size;
    };
    const Case cases[] = {
        {"one pixel, 2^31 - 1 levels", 1, 1, 16, 0x7FFFFFFFu, 1, 16},
        {"one pixel, the largest count", 1, 1, 0, 0xFFFFFFFFu, 1, 16},
        {"256 x 256, 100 levels", 256, 256, 65536, 100, 9, 262144},
        {"256 x 1, 20 levels", 256, 1, 0, 20, 9, 1024},
        {"5 x 3, the largest count", 5, 3, 32, 0xFFFFFFFFu, 3, 128},
        {"16 x 16, fewer than the chain", 16, 16, 256, 3, 3, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.fourCC = "DXT5";
        h.width = c.width;
        h.height = c.height;
        h.linearSize = c.linearSize;
        h.mipmapCount = c.mipmapCount;
        std::unique_ptr<Texture> image = load(ddsFile(h, pattern(300000)));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getLevels(), c.levels);
        EXPECT_EQ(image->getDataSize(), c.size);
        EXPECT_EQ(image->getDescription(), "DDS, DXT5, " + std::to_string(c.levels) +
                                               (c.levels == 1 ? " level" : " levels"));

        // Each face of a cube map holds the top level and the smaller levels of the chain.
        h.caps = cubeCaps;
        h.caps2 = cubeMap | 0x400 | 0x800;
        Faces faces;
        ASSERT_TRUE(loadCube(ddsFile(h, pattern(300000)), faces));
        ASSERT_NE(faces.slot[1], nullptr);
        EXPECT_EQ(faces.slot[1]->getLevels(), c.levels);
    }

    // Uncompressed faces of one pixel and two billion levels: one 4-byte row is skipped, not
    // two billion, so the second face is the next pixel.
    Header h;
    h.pixelFlags = 0;
    h.width = 1;
    h.height = 1;
    h.mipmapCount = 0x7FFFFFFFu;
    h.caps = cubeCaps;
    h.caps2 = cubeMap | 0x400 | 0x800;
    Faces faces;
    ASSERT_TRUE(loadCube(ddsFile(h, std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)), faces));
    ASSERT_NE(faces.slot[0], nullptr);
    ASSERT_NE(faces.slot[1], nullptr);
    EXPECT_TRUE(bytesOf(*faces.slot[0]) == "\x03\x02\x01");
    EXPECT_TRUE(bytesOf(*faces.slot[1]) == "\x06\x05\x04");
}

TEST(DdsLoaderTest, ReadsFilesWrittenByImageMagick)
{
    // convert's DXT files carry the whole chain of a 16 x 8 picture (5 levels) and give the
    // top level's size as the linear size, so the buffer is that size x 2 (DXT1) or x 4 (DXT5)
    // and holds the whole file after the header.
    struct Compressed {
        const char* file;
        GLenum format;
        int components;
        long long size;
    };
    const Compressed compressed[] = {
        {"gradient-dxt1.dds", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 64 * 2},
        {"gradient-dxt5.dds", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 128 * 4},
    };
    for (const Compressed& c : compressed) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(VITREL_TEST_DATA_DIR) + "/dds/" + c.file;
        Data data(path.c_str());
        ASSERT_TRUE(data.isOk());
        std::string stored(reinterpret_cast<const char*>(data.getPtrAt(128)),
                           static_cast<size_t>(data.getLength() - 128));
        DdsLoader loader;
        std::unique_ptr<Texture> image(loader.load(data));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), 16);
        EXPECT_EQ(image->getHeight(), 8);
        EXPECT_EQ(image->getFormat(), c.format);
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_EQ(image->getLevels(), 5);
        ASSERT_EQ(image->getDataSize(), c.size);
        stored.resize(static_cast<size_t>(c.size), '\0');
        EXPECT_TRUE(bytesOf(*image) == stored);
        Faces faces;
        DdsLoader cubeLoader;
        EXPECT_FALSE(cubeLoader.loadCubemap(data, faces.slot));
    }

    // Uncompressed files made from known pixels (rows of 4 x 3 and 3 x 4 bytes, which need no
    // padding).
    struct Uncompressed {
        const char* file;
        int width, height, components;
        std::string pixels;
    };
    const Uncompressed uncompressed[] = {
        {"rgb-4x2.dds", 4, 2, 3,
         "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0"
         "\xd0\xe0\xf0\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
        {"rgba-3x2.dds", 3, 2, 4,
         "\x10\x20\x30\x11\x40\x50\x60\x22\x70\x80\x90\x33"
         "\xa0\xb0\xc0\x44\xd0\xe0\xf0\x55\x01\x02\x03\x66"},
    };
    for (const Uncompressed& c : uncompressed) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(VITREL_TEST_DATA_DIR) + "/dds/" + c.file;
        Data data(path.c_str());
        DdsLoader loader;
        std::unique_ptr<Texture> image(loader.load(data));
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->isCompressed());
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_TRUE(bytesOf(*image) == c.pixels);
    }
}

TEST(DdsLoaderTest, ShortFilesOfVeryWidePicturesAreRefusedBeforeAnyAllocation)
{
    // row-of-a-gigabyte.dds is 152 bytes of an uncompressed 252706818 x 1 picture with alpha
    // and a bit count of 0x11111111 (a fuzzer's find); beside it the same picture with a
    // proper 32-bit layout. Each would be 1 GB of image, almost all of which the file does not
    // hold; both are refused from the header and the length alone, so nothing of that size is
    // ever allocated or touched.
    std::string path = std::string(VITREL_TEST_DATA_DIR) + "/dds/row-of-a-gigabyte.dds";
    Data fuzzed(path.c_str());
    ASSERT_EQ(fuzzed.getLength(), 152);
    Header h;
    h.pixelFlags = pixelAlpha;
    h.width = 252706818;
    h.height = 1;
    std::unique_ptr<Data> wellFormed = dataOf(ddsFile(h, pattern(24)));
    const struct {
        Data* data;
        const char* reason;
    } cases[] = {
        {&fuzzed, "DDS: uncompressed pixels of 286331153 bits are not read"},
        {wellFormed.get(), "DDS: data ends before the top level (holds 24 of 1010827272 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        long long before = vitrel::test::residentBytes();
        vitrel::clearError();
        std::unique_ptr<Texture> image(DdsLoader().load(*c.data));
        long long grown = vitrel::test::residentBytes() - before;
        EXPECT_EQ(image, nullptr);
        EXPECT_STREQ(vitrel::lastError(), c.reason);
        EXPECT_LT(grown, 16LL << 20);
    }
}

namespace {

const unsigned int dimension3D = 4;

// A DX10 file whose plain header also gives a depth (for volumes).
std::string dx10VolumeFile(unsigned int width, unsigned int height, unsigned int depth,
                           unsigned int levels, unsigned int dxgi, const std::string& payload)
{
    Header h;
    h.fourCC = "DX10";
    h.width = width;
    h.height = height;
    h.mipmapCount = levels;
    h.flags |= 0x800000;
    h.depth = depth;
    return ddsFile(h, dx10Header(dxgi, dimension3D) + payload);
}

std::string u16s(std::initializer_list<unsigned int> values)
{
    std::string out;
    for (unsigned int v : values) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

std::string f32s(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        unsigned int bits;
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

// The channels of an image as floats, whatever their type.
std::vector<float> channelsOf(const Texture& image)
{
    std::vector<float> out;
    const unsigned char* p = image.getData();
    const int size = vitrel::channelBytes(image.getChannelType());
    for (long long i = 0; i < image.getDataSize(); i += size, p += size) {
        unsigned short s;
        float f;
        switch (image.getChannelType()) {
        case ChannelType::u8: out.push_back(*p); break;
        case ChannelType::u16: std::memcpy(&s, p, 2); out.push_back(s); break;
        case ChannelType::f16: std::memcpy(&s, p, 2); out.push_back(vitrel::halfToFloat(s)); break;
        case ChannelType::f32: std::memcpy(&f, p, 4); out.push_back(f); break;
        }
    }
    return out;
}

struct WideDdsCase {
    const char* name;
    unsigned int dxgi;
    std::string stored;  // one pixel
    ChannelType channel;
    int components;
    GLenum format;
    GLint internal;
    std::vector<float> expected;
    const char* description;
};

const WideDdsCase wideDdsCases[] = {
    {"Rgba32Float", 2, f32s({0.5f, -1.0f, 2.0f, 1.0f}), ChannelType::f32, 4, GL_RGBA, 0,
     {0.5f, -1.0f, 2.0f, 1.0f}, "DDS, R32G32B32A32_FLOAT"},
    {"Rgb32Float", 6, f32s({0.25f, 8.0f, 0.0f}), ChannelType::f32, 3, GL_RGB, 0,
     {0.25f, 8.0f, 0.0f}, "DDS, R32G32B32_FLOAT"},
    {"Rgba16Float", 10, u16s({0x3c00, 0x3800, 0xc000, 0x7bff}), ChannelType::f16, 4, GL_RGBA, 0,
     {1.0f, 0.5f, -2.0f, 65504.0f}, "DDS, R16G16B16A16_FLOAT"},
    {"Rgba16Unorm", 11, u16s({0, 1, 0x8000, 0xffff}), ChannelType::u16, 4, GL_RGBA, 0,
     {0, 1, 32768, 65535}, "DDS, R16G16B16A16_UNORM"},
    {"Rg32Float", 16, f32s({3.0f, 4.0f}), ChannelType::f32, 2, GL_RG, 0, {3.0f, 4.0f},
     "DDS, R32G32_FLOAT"},
    // Red 1.0 (exponent 15, mantissa 0), green 0.5 (14, 0), blue 3.0 (16, mantissa 16 of 32).
    {"R11G11B10Float", 26, [] {
         std::string out;
         putU32(out, (15u << 6) | (14u << 6) << 11 | ((16u << 5) | 16u) << 22);
         return out;
     }(),
     ChannelType::f32, 3, GL_RGB, GL_R11F_G11F_B10F, {1.0f, 0.5f, 3.0f}, "DDS, R11G11B10_FLOAT"},
    {"Rg16Float", 34, u16s({0x3c00, 0xbc00}), ChannelType::f16, 2, GL_RG, 0, {1.0f, -1.0f},
     "DDS, R16G16_FLOAT"},
    {"Rg16Unorm", 35, u16s({0x1234, 0xfedc}), ChannelType::u16, 2, GL_RG, 0, {0x1234, 0xfedc},
     "DDS, R16G16_UNORM"},
    {"R32FloatAsGrey", 41, f32s({0.75f}), ChannelType::f32, 1, GL_LUMINANCE, 0, {0.75f},
     "DDS, R32_FLOAT"},
    {"R16FloatAsGrey", 54, u16s({0x3400}), ChannelType::f16, 1, GL_LUMINANCE, 0, {0.25f},
     "DDS, R16_FLOAT"},
    {"R16UnormAsGrey", 56, u16s({0xabcd}), ChannelType::u16, 1, GL_LUMINANCE, 0, {0xabcd},
     "DDS, R16_UNORM"},
    // Mantissas 256, 128, 64 with exponent 16: 256 * 2^(16 - 24) = 1, 0.5, 0.25.
    {"Rgb9E5", 67, [] {
         std::string out;
         putU32(out, 256u | 128u << 9 | 64u << 18 | 16u << 27);
         return out;
     }(),
     ChannelType::f32, 3, GL_RGB, GL_RGB9_E5, {1.0f, 0.5f, 0.25f}, "DDS, R9G9B9E5_SHAREDEXP"},
};

class WideDdsTest : public testing::TestWithParam<WideDdsCase> {};

TEST_P(WideDdsTest, KeepsTheChannelsAsStored)
{
    const WideDdsCase& c = GetParam();
    // Two pixels, the second the first again: rows are not padded in DX10 files.
    std::unique_ptr<Texture> image =
        load(dx10File(2, 1, 1, dx10Header(c.dxgi), c.stored + c.stored));
    ASSERT_NE(image, nullptr) << vitrel::lastError();
    EXPECT_EQ(image->getChannelType(), c.channel);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getInternalFormat(), c.internal);
    EXPECT_EQ(image->getDescription(), c.description);
    std::vector<float> twice = c.expected;
    twice.insert(twice.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(channelsOf(*image), twice);
}

INSTANTIATE_TEST_SUITE_P(Formats, WideDdsTest, testing::ValuesIn(wideDdsCases),
                         [](const testing::TestParamInfo<WideDdsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DdsLoaderTest, Direct3D9NumbersOfWideFormatsReadAsTheirDxgiFormats)
{
    const struct {
        unsigned int number;
        unsigned int dxgi;
        std::string pixel;
    } cases[] = {
        {36, 11, u16s({1, 2, 3, 4})},       {111, 54, u16s({0x3c00})},
        {112, 34, u16s({0x3c00, 0x4000})},  {113, 10, u16s({1, 2, 3, 0x3c00})},
        {114, 41, f32s({0.5f})},            {115, 16, f32s({0.5f, 2.0f})},
        {116, 2, f32s({1, 2, 3, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Header numbered;
        numbered.fourCC = std::string(1, static_cast<char>(c.number)) + std::string(3, '\0');
        numbered.width = 1;
        numbered.height = 1;
        // Rows of the plain header are padded to four bytes.
        std::string row = c.pixel + std::string((4 - c.pixel.size() % 4) % 4, '\0');
        std::unique_ptr<Texture> image = load(ddsFile(numbered, row));
        std::unique_ptr<Texture> expected = load(dx10File(1, 1, 1, dx10Header(c.dxgi), c.pixel));
        ASSERT_NE(image, nullptr) << vitrel::lastError();
        ASSERT_NE(expected, nullptr) << vitrel::lastError();
        EXPECT_EQ(image->getChannelType(), expected->getChannelType());
        EXPECT_EQ(channelsOf(*image), channelsOf(*expected));
    }
}

TEST(DdsLoaderTest, ArraysCubeArraysAndVolumesHoldEveryLayerAndLevel)
{
    // A 2 x 2 array of three R16_UNORM slices with two levels: the file stores each slice
    // with its levels (4 + 1 values); the image holds each level with its slices.
    std::string arrayFile;
    for (unsigned int slice = 0; slice < 3; slice++)
        arrayFile += u16s({slice, slice, slice, slice, 100 + slice});
    std::unique_ptr<Texture> array =
        load(dx10File(2, 2, 2, dx10Header(56, dimension2D, 0, 3), arrayFile));
    ASSERT_NE(array, nullptr) << vitrel::lastError();
    EXPECT_EQ(array->getLayerKind(), LayerKind::array);
    EXPECT_EQ(array->getLayers(), 3);
    EXPECT_EQ(array->getLevels(), 2);
    EXPECT_EQ(channelsOf(*array),
              (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 100, 101, 102}));

    // Two cubes of 1 x 1 RGBA8 faces: twelve layers, face f of cube c holding 6c + f.
    std::string cubes;
    for (int face = 0; face < 12; face++)
        cubes += std::string(4, static_cast<char>(face));
    std::unique_ptr<Texture> cubeArray =
        load(dx10File(1, 1, 1, dx10Header(28, dimension2D, dx10Cube, 2), cubes));
    ASSERT_NE(cubeArray, nullptr) << vitrel::lastError();
    EXPECT_EQ(cubeArray->getLayerKind(), LayerKind::cubeArray);
    EXPECT_EQ(cubeArray->getLayers(), 12);
    EXPECT_EQ(cubeArray->pixels(0, 7)[0], 7);

    // A 2 x 2 x 2 volume of R32_FLOAT with two levels: 8 values, then 1.
    std::unique_ptr<Texture> volume =
        load(dx10VolumeFile(2, 2, 2, 2, 41, f32s({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    ASSERT_NE(volume, nullptr) << vitrel::lastError();
    EXPECT_EQ(volume->getLayerKind(), LayerKind::volume);
    EXPECT_EQ(volume->getLayers(), 2);
    EXPECT_EQ(volume->levelLayers(1), 1);
    EXPECT_EQ(channelsOf(*volume), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The plain header's volume: 24-bit pixels, rows padded to four bytes.
    Header plain;
    plain.pixelFlags = 0x40;  // RGB
    plain.fourCC = "";
    plain.bitCount = 24;
    plain.width = 1;
    plain.height = 1;
    plain.flags |= 0x800000;
    plain.depth = 2;
    plain.caps2 = 0x200000;
    std::unique_ptr<Texture> plainVolume =
        load(ddsFile(plain, std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)));
    ASSERT_NE(plainVolume, nullptr) << vitrel::lastError();
    EXPECT_EQ(plainVolume->getLayers(), 2);
    EXPECT_EQ(bytesOf(*plainVolume), std::string("\x03\x02\x01\x06\x05\x04", 6));
}

TEST(DdsLoaderTest, LayersPastThePixelLimitOrTheDataAreRefused)
{
    vitrel::Limits saved = vitrel::getLimits();
    vitrel::Limits small = saved;
    small.maxImagePixels = 16;
    vitrel::setLimits(small);
    EXPECT_EQ(load(dx10File(2, 2, 1, dx10Header(56, dimension2D, 0, 5), u16s({}))), nullptr);
    vitrel::setLimits(saved);
    EXPECT_STREQ(vitrel::lastError(), "DDS: 5 layers of 2 x 2 exceed the limit of 16 pixels");
    EXPECT_EQ(load(dx10File(2, 2, 1, dx10Header(41, dimension2D, 0, 2), f32s({1, 2, 3, 4, 5}))),
              nullptr);
    EXPECT_STREQ(vitrel::lastError(), "DDS: data ends inside its layers (holds 20 of 32 bytes)");
}

} // namespace
