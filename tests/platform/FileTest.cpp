#include "platform/File.h"

#include "support/TempDir.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vitrel {
namespace {

TEST(FileTest, ReadsAtAnyOffsetAndStopsAtTheEnd)
{
    test::TempDir dir;
    const std::string path = dir.write("ten.bin", "0123456789");
    std::unique_ptr<platform::File> file = platform::openFile(path.c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10);

    char bytes[16] = {};
    EXPECT_EQ(file->readAt(7, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "789");
    EXPECT_EQ(file->readAt(2, bytes, 16), 8);  // short only at the end
    EXPECT_EQ(std::string(bytes, 8), "23456789");
    EXPECT_EQ(file->readAt(10, bytes, 4), 0);
    EXPECT_EQ(file->readAt(-1, bytes, 4), -1);
}

TEST(FileTest, TellsKindsAndOpensOnlyRegularFiles)
{
    test::TempDir dir;
    const std::string regular = dir.write("a.txt", "a");
    const std::string pipe = test::makePipe(dir.path(), "pipe");
    ASSERT_FALSE(pipe.empty());

    struct Case {
        std::string name;
        platform::FileKind kind;
        bool opens;
    } cases[] = {
        {regular, platform::FileKind::regular, true},
        {dir.path(), platform::FileKind::directory, false},
        {pipe, platform::FileKind::other, false},  // refused at once, never waited for
        {dir.path() + "/missing", platform::FileKind::missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::fileKind(c.name.c_str()), c.kind);
        EXPECT_EQ(platform::openFile(c.name.c_str()) != nullptr, c.opens);
    }
    EXPECT_EQ(platform::fileKind(nullptr), platform::FileKind::missing);
    EXPECT_FALSE(platform::openFile(nullptr));
}

// Names are UTF-8 on every platform, and offsets reach past 4 GiB (the file is sparse where
// the file system allows, so it costs no disk).
TEST(FileTest, OpensUtf8NamesAndReadsPastFourGigabytes)
{
    test::TempDir dir;
    const std::string unicode = dir.write("表だよ/Ünïcode.txt", "unicode");
    std::unique_ptr<platform::File> file = platform::openFile(unicode.c_str());
    ASSERT_TRUE(file);
    char bytes[8] = {};
    EXPECT_EQ(file->readAt(0, bytes, 8), 7);
    EXPECT_EQ(std::string(bytes, 7), "unicode");
    EXPECT_EQ(platform::fileKind(unicode.c_str()), platform::FileKind::regular);
    EXPECT_EQ(platform::fileKind((dir.path() + "/表だよ").c_str()), platform::FileKind::directory);

    const long long far = (5LL << 30) + 3;
    const std::string large = dir.write("large.bin", "");
    std::error_code error;
    std::filesystem::resize_file(std::filesystem::u8path(large), far, error);
    if (error)
        GTEST_SKIP() << "the file system cannot hold a 5 GiB file: " << error.message();
    {
        std::fstream out(std::filesystem::u8path(large), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(far - 3);
        out.write("end", 3);
        ASSERT_TRUE(out.good());
    }
    file = platform::openFile(large.c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), far);
    EXPECT_EQ(file->readAt(far - 3, bytes, 8), 3);
    EXPECT_EQ(std::string(bytes, 3), "end");
    EXPECT_EQ(file->readAt(far, bytes, 8), 0);
}

} // namespace
} // namespace vitrel
