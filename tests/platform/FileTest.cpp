#include "platform/File.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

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
    const std::string pipe = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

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

} // namespace
} // namespace vitrel
