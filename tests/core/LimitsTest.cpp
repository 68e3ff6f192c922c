#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/TgaLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vitrel {
namespace {

// Restores the built-in limits whatever a test does.
struct LimitsTest : testing::Test {
    void TearDown() override { setLimits({0, 0}); }
};

TEST_F(LimitsTest, AProgramMayLowerTheLimitsButNeverRaiseThem)
{
    const Limits defaults = defaultLimits();
    EXPECT_EQ(defaults.maxImagePixels, 1LL << 28);
    EXPECT_EQ(defaults.maxFileBytes, 0x7FFFFFFELL);

    setLimits({4096, 1000});
    EXPECT_EQ(getLimits().maxImagePixels, 4096);
    EXPECT_EQ(getLimits().maxFileBytes, 1000);

    setLimits({1LL << 40, 1LL << 40});
    EXPECT_EQ(getLimits().maxImagePixels, defaults.maxImagePixels);
    EXPECT_EQ(getLimits().maxFileBytes, defaults.maxFileBytes);

    setLimits({-1, 0});
    EXPECT_EQ(getLimits().maxImagePixels, defaults.maxImagePixels);
    EXPECT_EQ(getLimits().maxFileBytes, defaults.maxFileBytes);
}

TEST_F(LimitsTest, ADecoderRefusesAPictureOverALoweredPixelLimit)
{
    // An uncompressed 24-bit TGA of 64 x 64 pixels, all zero.
    std::vector<unsigned char> file(18 + 64 * 64 * 3, 0);
    file[2] = 2;
    file[12] = 64;
    file[14] = 64;
    file[16] = 24;
    TgaLoader loader;

    Data data(file.data(), static_cast<int>(file.size()));
    std::unique_ptr<Texture> picture(loader.load(data));
    ASSERT_TRUE(picture);

    setLimits({64 * 64 - 1, 0});
    Data again(file.data(), static_cast<int>(file.size()));
    EXPECT_FALSE(std::unique_ptr<Texture>(loader.load(again)));
}

} // namespace
} // namespace vitrel
