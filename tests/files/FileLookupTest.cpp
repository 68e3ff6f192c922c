#include "files/FileLookup.h"

#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileSource.h"
#include "platform/Platform.h"
#include "support/MemorySource.h"
#include "support/TempDir.h"
#include "texture/LoaderRegistry.h"
#include "texture/TextureLoader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using vitrel::Data;
using vitrel::FileSource;
using vitrel::test::MemorySource;
using vitrel::test::TempDir;
using vitrel::test::takeBytes;

// The source list is process-wide and never shrinks, so every test registers sources of its
// own and looks up names that no other test uses.

namespace {

// A source that leaves isOk to the base class; it tells when it is destroyed.
class SourceWithoutIsOk : public FileSource {
public:
    explicit SourceWithoutIsOk(bool* destroyed) : destroyed(destroyed) {}
    ~SourceWithoutIsOk() override { *destroyed = true; }
    Data* getFile(const std::string&) override { return nullptr; }

private:
    bool* destroyed;
};

// Runs each test inside a fresh temporary working directory and returns to the old one.
class FileLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code error;
        oldDirectory = std::filesystem::current_path(error);
        ASSERT_FALSE(error);
        ASSERT_FALSE(work.path().empty());
        std::filesystem::current_path(std::filesystem::u8path(work.path()), error);
        ASSERT_FALSE(error);
    }

    void TearDown() override
    {
        std::error_code error;
        std::filesystem::current_path(oldDirectory, error);
        EXPECT_FALSE(error);
    }

    TempDir work;
    std::filesystem::path oldDirectory;
};

std::string withBackslashes(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

} // namespace

TEST_F(FileLookupTest, FindsFileSystemNames)
{
    std::string absolute = work.write("fs/abs.txt", "absolute");
    work.write("fs/rel.txt", "relative");
    work.write("fs/empty.txt", "");

    struct Case { std::string name; std::string expected; };
    const Case cases[] = {
        {absolute, "absolute"},
        {"fs/rel.txt", "relative"},
        {"fs\\rel.txt", "relative"},          // names written with backslashes find their file
        {withBackslashes(absolute), "absolute"},
        {"fs/empty.txt", ""},
        {"fs/missing.txt", "(null)"},
        {"", "(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(takeBytes(vitrel::getFile(c.name.c_str())), c.expected) << c.name;
    EXPECT_EQ(vitrel::getFile(nullptr), nullptr);
}

TEST_F(FileLookupTest, FileExists)
{
    work.write("exists/file.txt", "x");
    struct Case { const char* name; bool expected; };
    const Case cases[] = {
        {"exists/file.txt", true},
        {"exists\\file.txt", true},
        {"exists", true},                     // a directory has a status too
        {"exists/", true},
        {"exists/other.txt", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vitrel::fileExists(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(FileLookupTest, WorkingDirectoryComesBeforeSources)
{
    TempDir elsewhere;
    work.write("wd-first.txt", "working directory");
    elsewhere.write("wd-first.txt", "directory source");
    elsewhere.write("wd-only-in-source.txt", "from the source");
    auto* memory = new MemorySource({{"wd-first.txt", "memory source"}});
    ASSERT_TRUE(vitrel::addDirectorySource(elsewhere.path().c_str()));
    ASSERT_TRUE(vitrel::addSource(memory));

    EXPECT_EQ(takeBytes(vitrel::getFile("wd-first.txt")), "working directory");
    EXPECT_EQ(takeBytes(vitrel::getFile("wd-only-in-source.txt")), "from the source");
    // A name found in the file system is never offered to a source.
    EXPECT_EQ(std::count(memory->asked.begin(), memory->asked.end(), "wd-first.txt"), 0);
}

// A name that exists in the file system but cannot be read is answered from there, with a
// buffer that holds nothing, and the sources are not asked.
TEST_F(FileLookupTest, UnreadableFileSystemNameStopsTheLookup)
{
    std::filesystem::create_directory("unreadable-dir");
    auto* memory = new MemorySource({{"unreadable-dir", "memory source"}});
    ASSERT_TRUE(vitrel::addSource(memory));

    std::unique_ptr<Data> data(vitrel::getFile("unreadable-dir"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(!data->isOk() || data->getLength() < 1);
    EXPECT_TRUE(memory->asked.empty());
}

TEST_F(FileLookupTest, FirstRegisteredSourceWins)
{
    TempDir first;
    TempDir second;
    first.write("order/shared.txt", "first");
    second.write("order/shared.txt", "second");
    second.write("order/second-only.txt", "only in the second");
    ASSERT_TRUE(vitrel::addDirectorySource(first.path().c_str()));
    ASSERT_TRUE(vitrel::addDirectorySource(second.path().c_str()));
    auto* last = new MemorySource({{"order/shared.txt", "last"}});
    ASSERT_TRUE(vitrel::addSource(last));

    EXPECT_EQ(takeBytes(vitrel::getFile("order/shared.txt")), "first");
    EXPECT_EQ(takeBytes(vitrel::getFile("order\\shared.txt")), "first");
    EXPECT_EQ(takeBytes(vitrel::getFile("order/second-only.txt")), "only in the second");
    EXPECT_TRUE(last->asked.empty());

    // A name nobody holds goes to every source, exactly as the caller wrote it.
    EXPECT_EQ(takeBytes(vitrel::getFile("order/Nobody\\Holds.TXT")), "(null)");
    EXPECT_EQ(last->asked, std::vector<std::string>{"order/Nobody\\Holds.TXT"});
}

TEST_F(FileLookupTest, DirectoryBeforeArchiveLikeSource)
{
    TempDir directory;
    directory.write("pack/both.txt", "directory");
    ASSERT_TRUE(vitrel::addDirectorySource(directory.path().c_str()));
    auto* archive = new MemorySource({{"pack/both.txt", "archive"},
                                      {"pack/archive-only.txt", "archive"}});
    ASSERT_TRUE(vitrel::addSource(archive));

    EXPECT_EQ(takeBytes(vitrel::getFile("pack/both.txt")), "directory");
    EXPECT_EQ(takeBytes(vitrel::getFile("pack/archive-only.txt")), "archive");
    EXPECT_EQ(archive->asked, std::vector<std::string>{"pack/archive-only.txt"});
}

TEST_F(FileLookupTest, SourceWithoutItsOwnIsOkIsRefused)
{
    bool destroyed = false;
    EXPECT_FALSE(vitrel::addSource(new SourceWithoutIsOk(&destroyed)));
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(vitrel::addSource(nullptr));
}

TEST_F(FileLookupTest, NonExistentDirectorySourceAnswersNothing)
{
    std::string absent = work.path() + "/never-made";
    ASSERT_TRUE(vitrel::addDirectorySource(absent.c_str()));
    EXPECT_EQ(takeBytes(vitrel::getFile("never-made-name.txt")), "(null)");

    // Made later, the directory serves the files then in it: nothing is cached.
    work.write("never-made/late.txt", "late");
    EXPECT_EQ(takeBytes(vitrel::getFile("late.txt")), "late");

    EXPECT_FALSE(vitrel::addDirectorySource(nullptr));
}

// The directory is kept as given and joined with the name on every lookup, each separator
// of either kind becoming "/".
TEST_F(FileLookupTest, DirectorySourceJoinsItsPathAndTheName)
{
    TempDir directory;
    directory.write("sub/file.txt", "joined");
    const std::string root = directory.path();
    struct Case { std::string path; std::string name; std::string expected; };
    const Case cases[] = {
        {root, "sub/file.txt", "joined"},
        {root + "/", "sub/file.txt", "joined"},
        {withBackslashes(root) + "\\", "sub\\file.txt", "joined"},
        {root + "/sub", "file.txt", "joined"},
        {root, "file.txt", "(null)"},
        {root, "sub", "(not ok)"},
        {"", "sub/file.txt", "(null)"},  // an empty path is the working directory
    };
    for (const Case& c : cases) {
        vitrel::DirectorySource source(c.path);
        EXPECT_TRUE(source.isOk());
        std::string result = takeBytes(source.getFile(c.name));
        if (c.expected == "(not ok)")
            EXPECT_TRUE(result == "(not ok)" || result.empty()) << c.path << " + " << c.name;
        else
            EXPECT_EQ(result, c.expected) << c.path << " + " << c.name;
    }

    std::unique_ptr<Data> data(vitrel::DirectorySource(withBackslashes(root)).getFile("sub\\file.txt"));
    ASSERT_NE(data, nullptr);
    std::string expected = root + "/sub/file.txt";
    std::replace(expected.begin(), expected.end(), '/', vitrel::platform::pathSeparator);
    std::replace(expected.begin(), expected.end(), '\\', vitrel::platform::pathSeparator);
    EXPECT_EQ(data->getFileName(), expected);
}

namespace {

class NoImages : public vitrel::TextureLoader {
public:
    vitrel::Texture* load(Data&) override { return nullptr; }
};

} // namespace

// Run in a process of its own, where no lookup has happened yet.
TEST(FileLookupDeathTest, FirstLookupRegistersTheBuiltinDecoders)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static NoImages mine;
            std::unique_ptr<Data> none(vitrel::getFile("first-lookup-of-the-process.none"));
            bool taken = vitrel::registerLoader("png", &mine);
            bool fresh = vitrel::registerLoader("first-lookup-key", &mine);
            std::exit(!taken && fresh && !none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
