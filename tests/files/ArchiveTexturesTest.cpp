#include "files/RarSource.h"
#include "files/ZipSource.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include "support/RarWriter.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vitrel;

namespace {

// A 2 by 1 uncompressed 24-bit TGA, bottom row first: one red and one blue pixel.
std::string twoPixelTga()
{
    std::string header(18, '\0');
    header[2] = 2;   // true colour
    header[12] = 2;  // width
    header[14] = 1;  // height
    header[16] = 24; // bits per pixel
    return header + std::string("\x00\x00\xff\xff\x00\x00", 6);
}

} // namespace

// A program registers a ZIP and a RAR archive and loads an image out of each by name.
TEST(ArchiveTexturesTest, ImagesLoadOutOfRegisteredArchives)
{
    test::TempDir dir;
    test::ZipWriter zip;
    zip.add("textures/Stone.tga", twoPixelTga(), 8);
    std::string zipPath = dir.write("pack.zip", zip.bytes());
    std::string rarPath =
        dir.write("pack.rar", test::rar4Archive({test::RarTestMember("sky\\sky.tga", twoPixelTga())}));
    std::string rar5Path =
        dir.write("pack5.rar", test::rar5Archive({test::RarTestMember("ground.tga", twoPixelTga())}));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(addZipSource(zipPath.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Added zip source: " + zipPath + "\n");
    ASSERT_TRUE(addRarSource(rarPath.c_str()));
    ASSERT_TRUE(addRarSource(rar5Path.c_str()));

    for (const char* name : {"textures/stone.tga", "TEXTURES\\STONE.TGA", "sky/sky.tga", "ground.tga"}) {
        std::unique_ptr<Texture> image(loadTexture(name));
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->getWidth(), 2) << name;
        EXPECT_EQ(image->getNumComponents(), 3) << name;
        const unsigned char* p = image->getData();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 6), std::string("\xff\x00\x00\x00\x00\xff", 6))
            << name;
    }
}
