#include "texture/decoders/DdsLoader.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include "support/DataCopy.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


using vitrel::Data;
using vitrel::DdsLoader;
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
    putU32(out, h.linearSize);   // 20
    putU32(out, 0);              // 24 depth
    putU32(out, h.mipmapCount);  // 28
    out.append(44, '\0');        // 32 reserved
    putU32(out, 32);             // 76 pixel format size
    putU32(out, h.pixelFlags);   // 80
    std::string code = h.fourCC;
    code.resize(4, '\0');
    out += code;                 // 84
    bool alpha = (h.pixelFlags & pixelAlpha) != 0;
    putU32(out, (h.pixelFlags & pixelFourCC) ? 0 : (alpha ? 32 : 24));  // 88 bit count
    putU32(out, 0x00FF0000);     // 92 red mask
    putU32(out, 0x0000FF00);     // 96 green mask
    putU32(out, 0x000000FF);     // 100 blue mask
    putU32(out, alpha ? 0xFF000000 : 0);  // 104 alpha mask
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

// Converts stored blue-green-red(-alpha) rows of stride bytes into tightly packed
// red-green-blue(-alpha) pixels, as an uncompressed image holds them.
std::string toRgb(const std::string& stored, int width, int height, int components, int stride)
{
    std::string out;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const char* p = stored.data() + y * stride + x * components;
            out += p[2];
            out += p[1];
            out += p[0];
            if (components == 4)
                out += p[3];
        }
    }
    return out;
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
    struct Case {
        const char* name;
        unsigned int pixelFlags;
        unsigned int width, height, mipmapCount;
        int components;
        int stride;
    };
    const Case cases[] = {
        // 9 pixel bytes and 3 of padding per row.
        {"3 x 2 without alpha", 0, 3, 2, 0, 3, 12},
        {"3 x 2 with alpha", pixelAlpha, 3, 2, 0, 4, 12},
        {"1 x 3 without alpha", 0, 1, 3, 1, 3, 4},
        {"5 x 1 without alpha", 0, 5, 1, 0, 3, 16},
        {"2 x 2 with alpha and smaller levels", pixelAlpha, 2, 2, 2, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.pixelFlags = c.pixelFlags;
        h.fourCC = "DXT1";  // ignored without the fourCC flag
        h.width = c.width;
        h.height = c.height;
        h.mipmapCount = c.mipmapCount;
        h.linearSize = 999999;  // not read for uncompressed data
        std::string top = pattern(static_cast<size_t>(c.stride) * c.height);
        std::unique_ptr<Texture> image = load(ddsFile(h, top + pattern(64, 9)));
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->isCompressed());
        EXPECT_EQ(image->getWidth(), static_cast<int>(c.width));
        EXPECT_EQ(image->getHeight(), static_cast<int>(c.height));
        EXPECT_EQ(image->getNumComponents(), c.components);
        EXPECT_EQ(image->getFormat(), static_cast<GLenum>(c.components == 4 ? GL_RGBA : GL_RGB));
        EXPECT_EQ(image->getLevels(), 1);
        EXPECT_TRUE(bytesOf(*image) ==
                    toRgb(top, static_cast<int>(c.width), static_cast<int>(c.height),
                          c.components, c.stride));
    }
}

TEST(DdsLoaderTest, RefusesWhatIsNotADecodableImage)
{
    std::string good = ddsFile(Header(), pattern(8));
    const struct {
        const char* name;
        std::string file;
    } files[] = {
        {"empty file", ""},
        {"signature only", "DDS "},
        {"lower-case signature", "dds " + good.substr(4)},
        {"signature without its space", "DDS_" + good.substr(4)},
        {"ends inside the header", good.substr(0, 127)},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.file), nullptr);
        Faces faces;
        EXPECT_FALSE(loadCube(c.file, faces));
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
    } headers[] = {
        {"DXT2", with([](Header& h) { h.fourCC = "DXT2"; })},
        {"DXT4", with([](Header& h) { h.fourCC = "DXT4"; })},
        {"lower-case code", with([](Header& h) { h.fourCC = "dxt1"; })},
        {"no code", with([](Header& h) { h.fourCC = ""; })},
        {"zero width", with([](Header& h) { h.width = 0; })},
        {"zero height", with([](Header& h) { h.height = 0; })},
        {"zero width, uncompressed", with([](Header& h) { h.width = 0; h.pixelFlags = 0; })},
        {"more than 2^28 pixels", with([](Header& h) { h.width = 16384; h.height = 16385; })},
        {"more than 2^28 pixels, uncompressed",
         with([](Header& h) { h.width = 16385; h.height = 16384; h.pixelFlags = 0; })},
        {"width past 32 signed bits", with([](Header& h) { h.width = 0x80000000u; h.height = 1; })},
        {"largest width and height",
         with([](Header& h) { h.width = 0xFFFFFFFFu; h.height = 0xFFFFFFFFu; })},
        // A 4 x 4 DXT1 picture needs 8 bytes: 128 may be announced, 129 may not.
        {"linear size past 16 times the need", with([](Header& h) { h.linearSize = 129; })},
        {"gigabytes on a 4 x 4 picture",
         with([](Header& h) { h.linearSize = 0x40000000u; h.mipmapCount = 1; })},
        {"largest linear size with levels",
         with([](Header& h) { h.linearSize = 0xFFFFFFFFu; h.mipmapCount = 3; })},
        {"level count past 32 signed bits", with([](Header& h) { h.mipmapCount = 0x80000000u; })},
    };
    for (const auto& c : headers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(ddsFile(c.header, pattern(64))), nullptr);
        Header cube = c.header;
        cube.caps = cubeCaps;
        cube.caps2 = cubeMap | allFaces;
        Faces faces;
        EXPECT_FALSE(loadCube(ddsFile(cube, pattern(64)), faces));
    }

    // The limits themselves are accepted: a 4 x 4 DXT1 picture announcing 16 times its need,
    // and a 2^28-pixel picture, here from a file that holds none of its 128 MiB, all zero.
    Header h;
    h.linearSize = 128;
    std::unique_ptr<Texture> image = load(ddsFile(h, pattern(8)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getDataSize(), 128);
    h.width = 16384;
    h.height = 16384;
    h.linearSize = 0;
    image = load(ddsFile(h, ""));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getDataSize(), 16384LL * 16384 / 2);
    const unsigned char* bytes = image->getData();
    for (long long i = 0; i < image->getDataSize(); i += 4093)
        ASSERT_EQ(bytes[i], 0) << i;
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
    // 3 x 2 faces with three levels: 12-byte rows, then a 1 x 1 level of one 4-byte row
    // twice (the sides halve to 1 x 1 and stay there).
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        int components = alpha ? 4 : 3;
        Header h;
        h.pixelFlags = alpha ? pixelAlpha : 0;
        h.width = 3;
        h.height = 2;
        h.mipmapCount = 3;
        h.caps = cubeCaps;
        h.caps2 = cubeMap | 0x400 | 0x2000 | 0x8000;
        std::string payload;
        std::vector<std::string> tops;
        for (int face = 0; face < 3; face++) {
            tops.push_back(pattern(24, 11 * face + 1));
            payload += tops.back() + pattern(4 + 4, 99);
        }
        Faces faces;
        ASSERT_TRUE(loadCube(ddsFile(h, payload), faces));
        const int stored[3] = {0, 3, 5};
        for (int k = 0; k < 3; k++) {
            Texture* face = faces.slot[stored[k]];
            ASSERT_NE(face, nullptr) << k;
            EXPECT_FALSE(face->isCompressed());
            EXPECT_EQ(face->getNumComponents(), components);
            EXPECT_TRUE(bytesOf(*face) == toRgb(tops[k], 3, 2, components, 12)) << k;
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

// Cutting a file anywhere past its header gives the images that the cut file padded with
// zeros to its full length gives: every image keeps its size, the bytes present are used and
// the rest is zero. A cut inside the header is refused.
TEST(DdsLoaderTest, TruncatedFilesKeepTheBytesPresentAndZeroTheRest)
{
    struct Case {
        const char* name;
        Header header;
        size_t payload;
        bool cube;
    };
    auto make = [](auto change) {
        Header h;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"dxt1 with levels",
         make([](Header& h) { h.width = 8; h.height = 8; h.mipmapCount = 4; h.linearSize = 32; }),
         64, false},
        {"dxt5 top level",
         make([](Header& h) { h.fourCC = "DXT5"; h.width = 5; h.height = 6; }), 64, false},
        {"uncompressed with alpha and levels",
         make([](Header& h) { h.pixelFlags = pixelAlpha; h.width = 3; h.height = 3; h.mipmapCount = 2; }),
         36 + 4, false},
        {"uncompressed without alpha",
         make([](Header& h) { h.pixelFlags = 0; h.width = 3; h.height = 3; }), 36, false},
        {"dxt3 cube map",
         make([](Header& h) {
             h.fourCC = "DXT3"; h.width = 4; h.height = 8; h.mipmapCount = 2;
             h.caps = cubeCaps; h.caps2 = cubeMap | 0x400 | 0x1000 | 0x8000;
         }),
         3 * 48, true},
        {"uncompressed cube map",
         make([](Header& h) {
             h.pixelFlags = 0; h.width = 2; h.height = 3; h.mipmapCount = 2;
             h.caps = cubeCaps; h.caps2 = cubeMap | 0x800 | 0x4000;
         }),
         2 * (24 + 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string full = ddsFile(c.header, pattern(c.payload));
        for (size_t cut = 0; cut <= full.size(); cut++) {
            SCOPED_TRACE(cut);
            std::string part = full.substr(0, cut);
            std::string padded = part + std::string(full.size() - cut, '\0');
            if (!c.cube) {
                std::unique_ptr<Texture> image = load(part);
                if (cut < 128) {
                    EXPECT_EQ(image, nullptr);
                    continue;
                }
                ASSERT_NE(image, nullptr);
                EXPECT_TRUE(sameImage(image.get(), load(padded).get()));
                continue;
            }
            Faces faces;
            bool loaded = loadCube(part, faces);
            EXPECT_EQ(loaded, cut >= 128);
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

TEST(DdsLoaderTest, HugeLevelCountsAreCountedWithoutWalkingThem)
{
    // Two billion levels: the cursor skips them in one step and the next face is still
    // read from where the file ends (all zero); a compressed cube map's faces would not fit.
    Header h;
    h.pixelFlags = 0;
    h.width = 1;
    h.height = 1;
    h.mipmapCount = 0x7FFFFFFFu;
    h.caps = cubeCaps;
    h.caps2 = cubeMap | 0x400 | 0x800;
    Faces faces;
    ASSERT_TRUE(loadCube(ddsFile(h, "\x01\x02\x03\x00" + pattern(40)), faces));
    ASSERT_NE(faces.slot[0], nullptr);
    ASSERT_NE(faces.slot[1], nullptr);
    EXPECT_TRUE(bytesOf(*faces.slot[0]) == "\x03\x02\x01");
    EXPECT_TRUE(bytesOf(*faces.slot[1]) == std::string(3, '\0'));

    h.pixelFlags = pixelFourCC;
    Faces refused;
    EXPECT_FALSE(loadCube(ddsFile(h, pattern(64)), refused));

    // The plain loader records the count; the buffer follows the linear size alone.
    h.linearSize = 8;
    std::unique_ptr<Texture> image = load(ddsFile(h, pattern(16)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getLevels(), 0x7FFFFFFF);
    EXPECT_EQ(image->getDataSize(), 16);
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

TEST(DdsLoaderTest, ShortFilesOfVeryWidePicturesTouchOnlyWhatTheyFill)
{
    // row-of-a-gigabyte.dds is 152 bytes of an uncompressed 252706818 x 1 picture with alpha:
    // 1 GB of image, almost all of which the file does not hold. The image is cleared memory
    // that costs nothing until written, so neither a row buffer nor a conversion of the whole
    // row may run over the missing part.
    std::string path = std::string(VITREL_TEST_DATA_DIR) + "/dds/row-of-a-gigabyte.dds";
    Data data(path.c_str());
    ASSERT_EQ(data.getLength(), 152);
    long long before = vitrel::test::residentBytes();
    std::unique_ptr<Texture> image(DdsLoader().load(data));
    long long grown = vitrel::test::residentBytes() - before;
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getWidth(), 252706818);
    ASSERT_EQ(image->getHeight(), 1);
    ASSERT_EQ(image->getNumComponents(), 4);
    // The 24 bytes after the header are six pixels, blue, green, red, alpha.
    const unsigned char* stored = data.getPtrAt(128);
    for (int i = 0; i < 6; i++) {
        const unsigned char* p = image->getData() + i * 4;
        EXPECT_EQ(p[0], stored[i * 4 + 2]) << i;
        EXPECT_EQ(p[1], stored[i * 4 + 1]) << i;
        EXPECT_EQ(p[2], stored[i * 4]) << i;
        EXPECT_EQ(p[3], stored[i * 4 + 3]) << i;
    }
    EXPECT_EQ(image->getData()[24], 0);
    EXPECT_EQ(image->getData()[1000000003], 0);
    // The sanitizer's bookkeeping for a 1 GB block is 128 MB; the whole image would be 1 GB.
    EXPECT_LT(grown, 400LL << 20);
}
