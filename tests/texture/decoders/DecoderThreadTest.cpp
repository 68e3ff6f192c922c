// Every decoder from eight threads at once: each decode owns all it touches, so the pictures
// and the reasons of the threads never mix. Run under ThreadSanitizer by scripts/test.sh.
#include "core/Error.h"
#include "files/Data.h"
#include "support/Threads.h"
#include "support/DataCopy.h"
#include "support/TempDir.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"
#include "texture/decoders/BmpLoader.h"
#include "texture/decoders/DdsLoader.h"
#include "texture/decoders/JpegLoader.h"
#include "texture/decoders/PngLoader.h"
#include "texture/decoders/TgaLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

const int threadCount = 8;
const int rounds = 20;

std::string fixture(const std::string& name)
{
    return vitrel::test::readFile(std::string(VITREL_TEST_DATA_DIR) + "/" + name);
}

// What one decode gave: the pixel bytes and description, or the reason of a refusal.
struct Result {
    bool decoded = false;
    std::string pixels;
    std::string description;
    std::string reason;

    bool operator==(const Result& other) const
    {
        return decoded == other.decoded && pixels == other.pixels &&
               description == other.description && reason == other.reason;
    }
};

Result decodeWith(vitrel::TextureLoader& loader, const std::string& bytes)
{
    vitrel::clearError();
    std::unique_ptr<vitrel::Texture> texture(loader.load(*vitrel::test::dataCopy(bytes)));
    Result result;
    if (texture) {
        result.decoded = true;
        result.pixels.assign(reinterpret_cast<const char*>(texture->getData()),
                             static_cast<size_t>(texture->getDataSize()));
        result.description = texture->getDescription();
    } else {
        result.reason = vitrel::lastError();
    }
    return result;
}

} // namespace

TEST(DecoderThreadTest, EveryDecoderDecodesFromEightThreadsAtOnce)
{
    vitrel::BmpLoader bmp;
    vitrel::TgaLoader tga;
    vitrel::DdsLoader dds;
    vitrel::JpegLoader jpeg;
    vitrel::PngLoader png;
    struct Case {
        vitrel::TextureLoader& loader;
        std::string bytes;
        Result expected;
    };
    // A good file and a damaged one per decoder; the damaged ones are refused (or, for JPEG,
    // kept with a warning), each with its own reason.
    std::vector<Case> cases;
    auto add = [&](vitrel::TextureLoader& loader, const std::string& name) {
        std::string bytes = fixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        cases.push_back({loader, bytes, {}});
        cases.push_back({loader, bytes.substr(0, bytes.size() * 2 / 3), {}});
    };
    add(bmp, "bmp/pal8-rle.bmp");
    add(tga, "tga/rgb24-rle.tga");
    add(dds, "dds/gradient-dxt5.dds");
    add(jpeg, "jpeg/picture-progressive.jpg");
    add(png, "png/rgba8-interlaced.png");
    for (Case& c : cases)
        c.expected = decodeWith(c.loader, c.bytes);

    std::atomic<int> mismatches{0};
    // All threads start decoding together.
    vitrel::test::runTogether(threadCount, [&](int t) {
        for (int round = 0; round < rounds; round++) {
            // Each thread walks the cases from its own starting point, so that different
            // decoders and the same decoder run at the same moment.
            for (size_t i = 0; i < cases.size(); i++) {
                const Case& c = cases[(i + t) % cases.size()];
                if (!(decodeWith(c.loader, c.bytes) == c.expected))
                    mismatches++;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    int refused = 0;
    for (const Case& c : cases)
        refused += c.expected.decoded ? 0 : 1;
    EXPECT_GT(refused, 0);
}
