#include "files/Path.h"

#include "platform/File.h"

#include <gtest/gtest.h>

#include <string>

using vitrel::getBaseName;
using vitrel::getDirectory;
using vitrel::getFileName;
using vitrel::joinPath;

namespace {

struct JoinCase {
    const char* dir;
    const char* name;
    const char* expected;
};

struct SplitCase {
    const char* fullName;
    const char* expected;
};

// Returns the text with every "/" turned into this platform's separator.
std::string native(std::string text)
{
    for (char& c : text) {
        if (c == '/')
            c = vitrel::platform::pathSeparator;
    }
    return text;
}

} // namespace

// Joining uses this platform's separator ("/" in the table) and turns every slash and
// backslash of the result into it, except that an empty directory leaves the name exactly as
// it was.
TEST(PathTest, JoinPath)
{
    const JoinCase cases[] = {
        {"", "a/b.txt", "a/b.txt"},
        {"", "a\\b.txt", "a\\b.txt"},
        {"data", "a/b.txt", "data/a/b.txt"},
        {"data", "a\\b.txt", "data/a/b.txt"},
        {"data/", "b.txt", "data/b.txt"},
        {"data\\", "b.txt", "data/b.txt"},
        {"c:", "b.txt", "c:b.txt"},
        {"top\\sub", "b.txt", "top/sub/b.txt"},
        {"data", "", "data/"},
        {"/", "b.txt", "/b.txt"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(joinPath(c.dir, c.name), *c.dir ? native(c.expected) : c.expected)
            << c.dir << " + " << c.name;
}

// The directory part ends with the last separator of any of the three kinds.
TEST(PathTest, GetDirectory)
{
    const SplitCase cases[] = {
        {"a/b\\c.txt", "a/b\\"},
        {"c.txt", ""},
        {"c:x.txt", "c:"},
        {"dir/", "dir/"},
        {"/c.txt", "/"},
        {"a\\b/c:d.txt", "a\\b/c:"},
        {"", ""},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(getDirectory(c.fullName), c.expected) << c.fullName;
}

TEST(PathTest, GetFileName)
{
    const SplitCase cases[] = {
        {"a/b/c.txt", "c.txt"},
        {"c.txt", "c.txt"},
        {"a\\b.txt", "b.txt"},
        {"c:x.txt", "x.txt"},
        {"dir/", ""},
        {"", ""},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(getFileName(c.fullName), c.expected) << c.fullName;
}

// The base name is cut at the first dot of the file-name part; dots in the directory part
// do not count.
TEST(PathTest, GetBaseName)
{
    const SplitCase cases[] = {
        {"dir/arch.tar.gz", "arch"},
        {"dir.d/file", "file"},
        {"noext", "noext"},
        {"a.b\\c.d:e.f", "e"},
        {".hidden", ""},
        {"dir/", ""},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(getBaseName(c.fullName), c.expected) << c.fullName;
}
