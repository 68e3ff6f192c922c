#include "texture/LoaderRegistry.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "support/DecoderCases.h"
#include "support/MemorySource.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using vitrel::Data;
using vitrel::Texture;
using vitrel::loadTexture;
using vitrel::registerLoader;
using vitrel::test::MemorySource;

// The registry and the source list are process-wide: the decoders and names here are this
// file's own, registered once, so the tests do not depend on the built-in decoders.

namespace {

// A decoder for test extensions. It records what it was given; the bytes "bad" make it
// fail, anything else gives a 1 x 1 image.
class RecordingLoader : public vitrel::TextureLoader {
public:
    Texture* load(Data& data) override
    {
        calls++;
        startedAtZero = data.getPtr() == data.getPtrAt(0);
        bytes.assign(reinterpret_cast<const char*>(data.getPtrAt(0)),
                     static_cast<size_t>(data.getLength()));
        if (bytes == "bad")
            return nullptr;
        return new Texture(1, 1, 3);
    }

    int calls = 0;
    bool startedAtZero = false;
    std::string bytes;
};

const std::string ext126(126, 'e');
const std::string ext127(127, 'f');
const std::string ext128(128, 'g');

// The files every test here looks up, served from memory.
MemorySource& files()
{
    static MemorySource* source = [] {
        auto* made = new MemorySource({
            {"reg/stone.rtest", "stone"},
            {"reg/Stone.RTEST", "Stone"},
            {"reg/stone.Rtest", "stone2"},
            {"../../reg/Cubemaps/cm_left.rtest", "face"},
            {"reg/bad.rtest", "bad"},
            {"reg/empty.rtest", ""},
            {"reg/notes.txt", "notes"},
            {"reg/noext", "no extension"},
            {"reg/textures.old/readme", "readme"},
            {"reg/long." + ext126, "long"},
            {"reg/long." + ext127, "longer"},
            {"reg/face.tga", "not a tga"},
        });
        vitrel::addSource(made);
        return made;
    }();
    return *source;
}

RecordingLoader& testLoader()
{
    static RecordingLoader* loader = [] {
        auto* made = new RecordingLoader;
        registerLoader("rtest", made);
        return made;
    }();
    return *loader;
}

class LoaderRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        files();
        testLoader();
    }

    bool wasAsked(const std::string& name) const
    {
        const auto& asked = files().asked;
        return std::find(asked.begin(), asked.end(), name) != asked.end();
    }
};

} // namespace

// Every outcome of loadTexture with the exact text it leaves on standard error.
TEST_F(LoaderRegistryTest, LoadsAndReports)
{
    struct Case {
        std::string name;
        bool loaded;          // an image comes back
        bool decoderCalled;   // the test decoder is handed the file
        bool lookedUp;        // the name reaches the sources
        std::string message;
        std::string reason = "";  // what lastError says, when the case checks it
    };
    const std::string refused = "the decoder refused the file";
    const Case cases[] = {
        {"reg/stone.rtest", true, true, true, ""},
        {"reg/Stone.RTEST", true, true, true, ""},
        {"reg/stone.Rtest", true, true, true, ""},
        {"../../reg/Cubemaps/cm_left.rtest", true, true, true, ""},
        // A decoder that refused: its reason, not "No loader".
        {"reg/bad.rtest", false, true, true, "reg/bad.rtest: " + refused + "\n",
         "reg/bad.rtest: " + refused},
        {"reg/empty.rtest", false, false, true, "Cannot load \"reg/empty.rtest\"\n",
         "reg/empty.rtest: the file is empty"},
        {"reg/missing.rtest", false, false, true, "Cannot load \"reg/missing.rtest\"\n"},
        {"reg/sky.png", false, false, true, "Cannot load \"reg/sky.png\"\n"},
        {"reg/notes.txt", false, false, true, "No loader for reg/notes.txt !!!\n",
         "reg/notes.txt: no decoder is registered for \"txt\""},
        {"reg/textures.old/readme", false, false, true,
         "No loader for reg/textures.old/readme !!!\n",
         "reg/textures.old/readme: no decoder is registered for \"old/readme\""},
        {"reg/textures.old/missing", false, false, true,
         "Cannot load \"reg/textures.old/missing\"\n"},
        {"reg/noext", false, false, false, "",
         "reg/noext: the name has no extension to choose a decoder by"},
        // The text from the last dot on, dot included, must stay below 128 characters.
        {"reg/long." + ext126, false, false, true, "No loader for reg/long." + ext126 + " !!!\n"},
        {"reg/long." + ext127, false, false, false, "",
         "reg/long." + ext127 + ": the extension is too long to choose a decoder by"},
        {"reg/missing." + ext128, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int callsBefore = testLoader().calls;
        testing::internal::CaptureStderr();
        std::unique_ptr<Texture> texture(loadTexture(c.name.c_str()));
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture != nullptr, c.loaded);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(testLoader().calls - callsBefore, c.decoderCalled ? 1 : 0);
        EXPECT_EQ(wasAsked(c.name), c.lookedUp);
        if (!c.reason.empty()) {
            EXPECT_EQ(vitrel::lastError(), c.reason);
        }
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(loadTexture(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The decoder gets the whole file from position 0; the buffer is released after the call
// (a leak would show under the sanitizers).
TEST_F(LoaderRegistryTest, HandsTheWholeFileToTheDecoder)
{
    std::unique_ptr<Texture> texture(loadTexture("reg/Stone.RTEST"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(testLoader().bytes, "Stone");
    EXPECT_TRUE(testLoader().startedAtZero);
}

// Keys are folded to lower case at registration and at lookup; an existing key keeps its
// decoder.
TEST_F(LoaderRegistryTest, RegisterLoaderFoldsCaseAndKeepsTheFirst)
{
    static RecordingLoader other;
    struct Case { std::string ext; bool accepted; };
    const Case cases[] = {
        {"rtest", false},
        {"RTEST", false},
        {"rTeSt", false},
        {"MixedCase", true},
        {"mixedcase", false},
        {"\xC3\x84x", true},        // bytes outside A to Z are not folded:
        {"\xC3\xA4x", true},        // these two are different keys
        {ext127, true},
        {ext128, false},
        {ext126, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registerLoader(c.ext.c_str(), &other), c.accepted) << c.ext;
    EXPECT_FALSE(registerLoader(nullptr, &other));
    EXPECT_FALSE(registerLoader("null-decoder", nullptr));

    int before = testLoader().calls;
    std::unique_ptr<Texture> first(loadTexture("reg/stone.rtest"));
    EXPECT_EQ(testLoader().calls, before + 1);
    EXPECT_EQ(other.calls, 0);

    // A key of 126 characters is reachable by loadTexture; one of 127 is registered but no
    // name can reach it, since its dot would make the text 128 characters long.
    std::unique_ptr<Texture> longer(loadTexture(("reg/long." + ext126).c_str()));
    EXPECT_NE(longer, nullptr);
    EXPECT_EQ(other.calls, 1);
    std::unique_ptr<Texture> longest(loadTexture(("reg/long." + ext127).c_str()));
    EXPECT_EQ(longest, nullptr);
    EXPECT_EQ(other.calls, 1);
}

// Once the built-in decoders are in, their keys cannot be taken over in any case.
TEST_F(LoaderRegistryTest, BuiltinKeysCannotBeTakenAfterTheFirstLoad)
{
    static RecordingLoader late;
    vitrel::registerBuiltinLoaders();
    for (const char* ext : {"bmp", "DDS", "Jpg", "jpeg", "pNg", "TGA", "tga"})
        EXPECT_FALSE(registerLoader(ext, &late)) << ext;

    testing::internal::CaptureStderr();
    std::unique_ptr<Texture> texture(loadTexture("reg/face.tga"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(late.calls, 0);
}

// Death tests need a process of their own: builds without processes (the web) have none.
#if GTEST_HAS_DEATH_TEST
// Run in a process of its own, where nothing has been loaded or looked up yet: a decoder
// registered then takes the key from the built-in one for good.
TEST(LoaderRegistryDeathTest, RegisterLoaderBeforeTheFirstLoadWins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static RecordingLoader early;
            vitrel::addSource(new MemorySource({{"early/Face.TGA", "early"}}));
            bool taken = registerLoader("TGA", &early);
            // registerLoader itself does not bring the built-in decoders in.
            bool pngFree = registerLoader("png", &early);
            std::unique_ptr<Texture> texture(loadTexture("early/Face.TGA"));
            bool bmpTaken = !registerLoader("bmp", &early);
            bool ok = taken && pngFree && bmpTaken && texture && early.calls == 1 &&
                      early.bytes == "early";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif

namespace {

// A decoder of a test format with the signature "RSIG", to show that a registered signature
// takes part in the choice by bytes.
class SignedLoader : public vitrel::TextureLoader {
public:
    Texture* load(Data&) override { return new Texture(2, 1, 3); }
};

bool isSigned(const unsigned char* bytes, size_t length)
{
    return length >= 4 && std::string(reinterpret_cast<const char*>(bytes), 4) == "RSIG";
}

} // namespace

// Files whose extension names no decoder, or the wrong one, reach the decoder of the
// signature they carry; TGA, which has none, only by its extension.
TEST_F(LoaderRegistryTest, ChoosesTheDecoderByTheBytesWhereTheExtensionFails)
{
    static bool registered = registerLoader("rsig", new SignedLoader, isSigned);
    ASSERT_TRUE(registered);
    const std::string png = vitrel::test::dataFile("png/rgb8.png");
    const std::string jpeg = vitrel::test::dataFile("jpeg/odd.jpg");
    const std::string bmp = vitrel::test::dataFile("bmp/rgb24.bmp");
    const std::string tga = vitrel::test::dataFile("tga/rgb24.tga");
    ASSERT_FALSE(png.empty() || jpeg.empty() || bmp.empty() || tga.empty());
    vitrel::addSource(new MemorySource({
        {"sniff/png-as.bmp", png},
        {"sniff/png-as.xyz", png},
        {"sniff/jpeg-as.png", jpeg},
        {"sniff/bmp-as.tga", bmp},
        {"sniff/tga-as.xyz", tga},
        {"sniff/tga-as.png", tga},
        {"sniff/signed.dat", "RSIG and more"},
        {"sniff/cut.png", png.substr(0, 40)},
    }));
    struct Case {
        const char* name;
        int width;          // 0: refused
        const char* message;  // on standard error
    };
    const Case cases[] = {
        {"sniff/png-as.bmp", 13, ""},
        {"sniff/png-as.xyz", 13, ""},
        {"sniff/jpeg-as.png", 21, ""},
        {"sniff/bmp-as.tga", 7, ""},   // the TGA decoder refuses it first
        {"sniff/signed.dat", 2, ""},
        {"sniff/tga-as.xyz", 0, "No loader for sniff/tga-as.xyz !!!\n"},
        {"sniff/tga-as.png", 0, "sniff/tga-as.png: PNG: signature is wrong\n"},
        {"sniff/cut.png", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<Texture> texture(loadTexture(c.name));
        std::string message = testing::internal::GetCapturedStderr();
        ASSERT_EQ(texture != nullptr, c.width > 0) << vitrel::lastError();
        if (texture) {
            EXPECT_EQ(texture->getWidth(), c.width);
        }
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_EQ(message, std::string(vitrel::lastError()) + "\n");
    }
}

// The decoders of HDR, PFM, Netpbm, GIF and PSD take their extensions and, under a name that
// says nothing, their signatures.
TEST_F(LoaderRegistryTest, FindsTheWiderFormatsByExtensionAndBySignature)
{
    struct Case {
        const char* fixture;
        const char* description;   // of the image decoded
    };
    const Case cases[] = {
        {"hdr/wide-rle.hdr", "HDR, RLE"},
        {"pfm/rgb-msb.pfm", "PFM, colour, big-endian"},
        {"pnm/rgb-raw.ppm", "PPM, raw, maxval 255"},
        {"pnm/grey-plain.pgm", "PGM, plain, maxval 255"},
        {"pnm/bits-raw.pbm", "PBM, raw"},
        {"pnm/rgba.pam", "PAM, RGB_ALPHA, maxval 255"},
        {"gif/rgb.gif", "GIF, global palette"},
        {"psd/rgb16-rle.psd", "PSD, RGB, 16-bit, RLE"},
    };
    using vitrel::test::dataFile;
    // Each fixture under its own name and under a name ending ".bin", which no decoder takes.
    vitrel::addSource(new MemorySource({
        {"wide/hdr/wide-rle.hdr", dataFile("hdr/wide-rle.hdr")},
        {"wide/hdr/wide-rle.hdr.bin", dataFile("hdr/wide-rle.hdr")},
        {"wide/pfm/rgb-msb.pfm", dataFile("pfm/rgb-msb.pfm")},
        {"wide/pfm/rgb-msb.pfm.bin", dataFile("pfm/rgb-msb.pfm")},
        {"wide/pnm/rgb-raw.ppm", dataFile("pnm/rgb-raw.ppm")},
        {"wide/pnm/rgb-raw.ppm.bin", dataFile("pnm/rgb-raw.ppm")},
        {"wide/pnm/grey-plain.pgm", dataFile("pnm/grey-plain.pgm")},
        {"wide/pnm/grey-plain.pgm.bin", dataFile("pnm/grey-plain.pgm")},
        {"wide/pnm/bits-raw.pbm", dataFile("pnm/bits-raw.pbm")},
        {"wide/pnm/bits-raw.pbm.bin", dataFile("pnm/bits-raw.pbm")},
        {"wide/pnm/rgba.pam", dataFile("pnm/rgba.pam")},
        {"wide/pnm/rgba.pam.bin", dataFile("pnm/rgba.pam")},
        {"wide/gif/rgb.gif", dataFile("gif/rgb.gif")},
        {"wide/gif/rgb.gif.bin", dataFile("gif/rgb.gif")},
        {"wide/psd/rgb16-rle.psd", dataFile("psd/rgb16-rle.psd")},
        {"wide/psd/rgb16-rle.psd.bin", dataFile("psd/rgb16-rle.psd")},
    }));
    for (const Case& c : cases) {
        for (const char* tail : {"", ".bin"}) {
            std::string name = std::string("wide/") + c.fixture + tail;
            SCOPED_TRACE(name);
            std::unique_ptr<Texture> texture(loadTexture(name.c_str()));
            ASSERT_TRUE(texture) << vitrel::lastError();
            EXPECT_EQ(texture->getDescription(), c.description);
        }
    }
}
