#include "files/FileLookup.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileSource.h"
#include "support/MemorySource.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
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

// A source that holds one name but cannot deliver it.
class FailingSource : public FileSource {
public:
    explicit FailingSource(std::string held) : held(std::move(held)) {}
    bool isOk() override { return true; }
    Data* getFile(const std::string& name) override
    {
        if (name == held)
            vitrel::setError("pack.zip: %s: CRC-32 mismatch", name.c_str());
        return nullptr;
    }
    std::string getName() const override { return "failing source"; }

private:
    std::string held;
};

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
// buffer that holds nothing, and the sources are not asked. A directory is no file: for its
// name the lookup goes on to the sources.
TEST_F(FileLookupTest, FileSystemNamesThatAreNoFiles)
{
    // A pipe lies in the working directory where the platform allows (POSIX) and in the
    // platform's own place elsewhere (Windows); either way it is looked up by its name.
    const std::string pipeName = vitrel::test::makePipe(".", "lookup-fifo");
    ASSERT_FALSE(pipeName.empty());
    ASSERT_TRUE(std::filesystem::create_directory("lookup-dir"));
    auto* memory = new MemorySource({{pipeName, "memory fifo"}, {"lookup-dir", "memory dir"}});
    ASSERT_TRUE(vitrel::addSource(memory));

    std::unique_ptr<Data> fifo(vitrel::getFile(pipeName.c_str()));
    ASSERT_NE(fifo, nullptr);
    EXPECT_FALSE(fifo->isOk());
    EXPECT_EQ(vitrel::lastError(), vitrel::test::nativePath(pipeName) + ": not a regular file");
    EXPECT_TRUE(memory->asked.empty());

    EXPECT_EQ(takeBytes(vitrel::getFile("lookup-dir")), "memory dir");
    EXPECT_EQ(memory->asked, std::vector<std::string>{"lookup-dir"});
}

// A name nobody holds says where the lookup looked; a source that holds the name but cannot
// deliver it gives its own reason; a lookup that succeeds leaves the reason as it was.
TEST_F(FileLookupTest, FailuresSayWhy)
{
    TempDir textures;
    textures.write("reasons/found.txt", "found");
    ASSERT_TRUE(vitrel::addDirectorySource(textures.path().c_str()));
    ASSERT_TRUE(vitrel::addSource(new FailingSource("reasons/damaged.txt")));

    vitrel::setError("earlier failure");
    EXPECT_EQ(takeBytes(vitrel::getFile("reasons/found.txt")), "found");
    EXPECT_STREQ(vitrel::lastError(), "earlier failure");

    EXPECT_EQ(vitrel::getFile("reasons/missing.txt"), nullptr);
    const std::string reason = vitrel::lastError();
    const std::string start = "reasons/missing.txt: not found (looked in the working directory, ";
    const std::string end = ", " + textures.path() + ", failing source)";
    EXPECT_EQ(reason.substr(0, start.size()), start);
    ASSERT_GE(reason.size(), end.size());
    EXPECT_EQ(reason.substr(reason.size() - end.size()), end);

    EXPECT_EQ(vitrel::getFile("reasons/damaged.txt"), nullptr);
    EXPECT_STREQ(vitrel::lastError(), "pack.zip: reasons/damaged.txt: CRC-32 mismatch");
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
        {root, "sub", "(null)"},  // a directory is no file
        {"", "sub/file.txt", "(null)"},  // an empty path is the working directory
    };
    for (const Case& c : cases) {
        vitrel::DirectorySource source(c.path);
        EXPECT_TRUE(source.isOk());
        EXPECT_EQ(takeBytes(source.getFile(c.name)), c.expected) << c.path << " + " << c.name;
    }

    std::unique_ptr<Data> data(vitrel::DirectorySource(withBackslashes(root)).getFile("sub\\file.txt"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getFileName(), vitrel::test::nativePath(root + "/sub/file.txt"));
}

// The listing walks the whole tree below the directory, files only, sorted within each
// directory, and does not follow a link to a directory.
TEST_F(FileLookupTest, DirectorySourceListsItsFiles)
{
    TempDir directory;
    directory.write("b.txt", "b");
    directory.write("a/z.tga", "z");
    directory.write("a/deeper/x.png", "x");
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(directory.path() + "/empty")));
    // Links where the file system makes them (POSIX always; Windows with the right to).
    std::error_code noLinks;
    std::filesystem::create_directory_symlink(std::filesystem::u8path(directory.path()),
                                              std::filesystem::u8path(directory.path() + "/loop"),
                                              noLinks);
    if (!noLinks)
        std::filesystem::create_symlink("b.txt", std::filesystem::u8path(directory.path() + "/link.txt"),
                                        noLinks);
    std::vector<std::string> expected = {"a/deeper/x.png", "a/z.tga", "b.txt", "link.txt"};
    if (noLinks)
        expected.pop_back();
    for (const std::string& path : {directory.path(), directory.path() + "/", withBackslashes(directory.path())}) {
        std::vector<std::string> names{"kept"};
        vitrel::DirectorySource(path).list(names);
        names.erase(names.begin());
        EXPECT_EQ(names, expected) << path;
    }
    std::vector<std::string> none;
    vitrel::DirectorySource(directory.path() + "/absent").list(none);
    EXPECT_TRUE(none.empty());

    // An empty path is the working directory.
    work.write("listed-here.txt", "here");
    std::vector<std::string> here;
    vitrel::DirectorySource("").list(here);
    EXPECT_EQ(here, std::vector<std::string>{"listed-here.txt"});
}

namespace {

class NoImages : public vitrel::TextureLoader {
public:
    vitrel::Texture* load(Data&) override { return nullptr; }
};

} // namespace

// Death tests need a process of their own: builds without processes (the web) have none.
#if GTEST_HAS_DEATH_TEST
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
#endif

// A directory is no file: the working directory's and a directory source's are passed over,
// and when nothing else holds the name the reason says it is a directory.
TEST_F(FileLookupTest, DirectoriesAreRefusedAsSuch)
{
    ASSERT_TRUE(std::filesystem::create_directory("lookup-folder"));
    TempDir textures;
    textures.write("sub/inner.txt", "inner");
    ASSERT_TRUE(vitrel::addDirectorySource(textures.path().c_str()));

    struct Case { const char* name; std::string reason; };
    const Case cases[] = {
        {"lookup-folder", "lookup-folder: is a directory"},
        {"sub", vitrel::test::nativePath(textures.path() + "/sub") + ": is a directory"},
        {"sub/", vitrel::test::nativePath(textures.path() + "/sub/") + ": is a directory"},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        EXPECT_EQ(vitrel::getFile(c.name), nullptr) << c.name;
        EXPECT_EQ(vitrel::lastError(), c.reason) << c.name;
        vitrel::clearError();
        EXPECT_EQ(vitrel::openFileStream(c.name), nullptr) << c.name;
        EXPECT_EQ(vitrel::lastError(), c.reason) << c.name;
    }
    EXPECT_EQ(takeBytes(vitrel::getFile("sub/inner.txt")), "inner");
}
