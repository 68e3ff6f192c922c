// Runs the vitrel-image tool as a child process on files made here and checks its output
// files, standard output, standard error and exit status.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef VITREL_IMAGE_TOOL_PATH

using vitrel::test::ChildOptions;
using vitrel::test::ChildResult;
using vitrel::test::TempDir;
using vitrel::test::readFile;
using vitrel::test::runChild;

namespace {

const char* const usageLine =
    "usage: vitrel-image info [--dir DIR]... NAME... | "
    "vitrel-image convert|raw|cat [--dir DIR]... NAME OUT\n";

bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// Each test works in a temporary directory that is also the tool's working directory.
class VitrelImageTest : public testing::Test {
protected:
    // Runs the tool with the arguments in the test's directory.
    ChildResult run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{VITREL_IMAGE_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.workingDirectory = work.path();
        return runChild(argv, options);
    }

    std::string at(const std::string& name) const { return work.path() + "/" + name; }

    TempDir work;
};

} // namespace

// A wrong command line gives status 2, its reason and the usage line on standard error,
// and touches nothing.
TEST_F(VitrelImageTest, WrongCommandLines)
{
    work.write("a.txt", "a");
    struct Case { std::vector<std::string> args; std::string reason; };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "a.txt"}, "unknown command 'frobnicate'"},
        {{"--dir", ".", "cat", "a.txt", "out"}, "unknown command '--dir'"},
        {{"info"}, "info needs at least one NAME"},
        {{"info", "--dir", "."}, "info needs at least one NAME"},
        {{"cat", "a.txt"}, "cat needs NAME and OUT"},
        {{"cat", "a.txt", "out", "more"}, "cat needs NAME and OUT"},
        {{"raw"}, "raw needs NAME and OUT"},
        {{"convert", "a.tga"}, "convert needs NAME and OUT"},
        {{"convert", "a.tga", "out.bmp"}, "OUT must end in .png or .tga"},
        {{"convert", "a.tga", "out"}, "OUT must end in .png or .tga"},
        {{"cat", "--dir"}, "--dir needs an argument"},
        {{"cat", "--bogus", "a.txt", "out"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vitrel-image: " + c.reason + "\n" + usageLine);
        EXPECT_FALSE(exists(at("out")));
    }

    ChildResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usageLine);
}

// cat copies the bytes of the file the lookup finds, unchanged.
TEST_F(VitrelImageTest, CatCopiesTheFoundFile)
{
    const std::string bytes("\x00\xff\r\n\x1a" "end", 8);
    work.write("data/binary.bin", bytes);
    work.write("data/empty.bin", "");

    struct Case { std::string name; std::string expected; };
    const Case cases[] = {
        {"data/binary.bin", bytes},
        {"data\\binary.bin", bytes},
        {at("data/binary.bin"), bytes},
        {"data/empty.bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(at("out.bin").c_str());
        ChildResult result = run({"cat", c.name, "out.bin"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(exists(at("out.bin")));
        EXPECT_EQ(readFile(at("out.bin")), c.expected);
    }
}

// Directories are asked in the order given, after the working directory.
TEST_F(VitrelImageTest, CatFollowsTheLookupOrder)
{
    work.write("shared.txt", "working directory");
    work.write("first/shared.txt", "first");
    work.write("first/one.txt", "first one");
    work.write("second/one.txt", "second one");
    work.write("second/sub/two.txt", "second two");
    work.write("second/--dashed", "dashed");

    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        {{"cat", "--dir", "first", "--dir", "second", "shared.txt", "out"}, "working directory"},
        {{"cat", "--dir", "first", "--dir", "second", "one.txt", "out"}, "first one"},
        {{"cat", "--dir", "second", "--dir", "first", "one.txt", "out"}, "second one"},
        {{"cat", "--dir", "first", "--dir", "second", "sub\\two.txt", "out"}, "second two"},
        {{"cat", "--dir", at("second") + "/", "sub/two.txt", "out"}, "second two"},
        {{"cat", "--dir", "missing", "--dir", "second", "one.txt", "out"}, "second one"},
        {{"cat", "--dir", "second", "--", "--dashed", "out"}, "dashed"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(at("out")), c.expected);
    }
}

// Names that cannot be found or loaded, and outputs that cannot be written, give status 1
// with the framework's own messages and the tool's.
TEST_F(VitrelImageTest, FailuresGiveStatusOne)
{
    work.write("a.txt", "text");
    work.write("empty.tga", "");
    struct Case { std::vector<std::string> args; std::string out; std::string err; };
    const Case cases[] = {
        {{"cat", "missing.txt", "out"}, "", "vitrel-image: missing.txt not found\n"},
        {{"cat", "--dir", "nowhere", "missing.txt", "out"}, "",
         "vitrel-image: missing.txt not found\n"},
        {{"cat", "a.txt", "no-such-dir/out"}, "", "vitrel-image: cannot write no-such-dir/out\n"},
        {{"cat", "a.txt", "."}, "", "vitrel-image: cannot write .\n"},
        {{"info", "missing.tga", "noext", "a.txt"},
         "missing.tga: cannot load\nnoext: cannot load\na.txt: cannot load\n",
         "Cannot load \"missing.tga\"\nNo loader for a.txt !!!\n"},
        {{"info", "empty.tga"}, "empty.tga: cannot load\n", "Cannot load \"empty.tga\"\n"},
        {{"raw", "missing.tga", "out"}, "",
         "Cannot load \"missing.tga\"\nvitrel-image: cannot load missing.tga\n"},
        {{"convert", "a.txt", "out.png"}, "",
         "No loader for a.txt !!!\nvitrel-image: cannot load a.txt\n"},
        {{"convert", "noext", "out.tga"}, "", "vitrel-image: cannot load noext\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(exists(at("out")));
        EXPECT_FALSE(exists(at("out.png")));
        EXPECT_FALSE(exists(at("out.tga")));
    }
}

#endif
