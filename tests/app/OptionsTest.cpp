// The demonstration's own options: what each command line sets, what it leaves for the
// windowing toolkit, and the one line of complaint for each it refuses.

#include "app/Options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace vitrel::demo;

namespace {

// An argument vector as main receives it, with the program's name first.
class CommandLine {
public:
    explicit CommandLine(const std::vector<std::string>& arguments) : storage{"vitrel-demo"}
    {
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (std::string& s : storage)
            pointers.push_back(&s[0]);
        pointers.push_back(nullptr);
        argc = static_cast<int>(storage.size());
    }

    int argc;
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

std::string caseName(const char* name)
{
    std::string result;
    for (const char* c = name; *c; c++)
        result += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return result;
}

struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    GlMode gl;
    const char* picture;
    bool fixedTime;
    int milliseconds;
    int solid;
    std::vector<std::string> left;  // what the toolkit gets after the program's name
};

// Names a case in test listings, in place of its bytes.
void PrintTo(const AcceptedCase& c, std::ostream* out)
{
    *out << c.name;
}

const GlMode compat = GlMode::compatibility;

const AcceptedCase acceptedCases[] = {
    {"none", {}, compat, "", false, 0, 0, {}},
    {"toolkit options pass unchanged", {"-display", ":3", "-geometry", "300x300", "--other"},
     compat, "", false, 0, 0, {"-display", ":3", "-geometry", "300x300", "--other"}},
    {"core window", {"--gl", "core"}, GlMode::core, "", false, 0, 0, {}},
    {"compat named", {"--gl=compat", "--solid=4"}, compat, "", false, 0, 4, {}},
    {"headless core, mixed in",
     {"-sync", "--gl", "core", "--headless", "a.png", "--time", "2", "--solid", "0", "-iconic"},
     GlMode::core, "a.png", true, 2000, 0, {"-sync", "-iconic"}},
    {"headless es", {"--gl=es", "--headless=out/b.png"}, GlMode::es, "out/b.png", false, 0, 0, {}},
    {"time rounds to milliseconds", {"--time", "1.2345"}, compat, "", true, 1235, 0, {}},
    {"time zero", {"--time=0"}, compat, "", true, 0, 0, {}},
    {"last of twice wins", {"--solid", "3", "--solid", "8"}, compat, "", false, 0, 8, {}},
};

class AcceptedOptionsTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedOptionsTest, SetsOptionsAndLeavesTheRest)
{
    const AcceptedCase& c = GetParam();
    CommandLine line(c.arguments);
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions(line.argc, line.argv(), options, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(options.gl, c.gl);
    EXPECT_EQ(options.headlessPicture, c.picture);
    EXPECT_EQ(options.fixedTime, c.fixedTime);
    EXPECT_EQ(options.timeMilliseconds, c.milliseconds);
    EXPECT_EQ(options.solid, c.solid);
    ASSERT_EQ(line.argc, static_cast<int>(c.left.size()) + 1);
    EXPECT_STREQ(line.argv()[0], "vitrel-demo");
    for (size_t i = 0; i < c.left.size(); i++)
        EXPECT_EQ(line.argv()[i + 1], c.left[i]) << i;
    EXPECT_EQ(line.argv()[line.argc], nullptr);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, AcceptedOptionsTest, testing::ValuesIn(acceptedCases),
                         [](const testing::TestParamInfo<AcceptedCase>& info) {
                             return caseName(info.param.name);
                         });

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

const char* const badTime = "is not a number of seconds from 0 to 2147483.647";

const RefusedCase refusedCases[] = {
    {"unknown api", {"--gl", "vulkan"}, "--gl: \"vulkan\" is none of compat, core, es"},
    {"value missing", {"--solid"}, "--solid needs a value"},
    {"solid out of range", {"--solid", "9"}, "--solid: \"9\" is not a solid from 0 to 8"},
    {"solid not one digit", {"--solid", "01"}, "--solid: \"01\" is not a solid from 0 to 8"},
    {"time negative", {"--time", "-1"}, "--time: \"-1\" "},
    {"time not a number", {"--time", "2s"}, "--time: \"2s\" "},
    {"time beyond the toolkit's clock", {"--time", "1e10"}, "--time: \"1e10\" "},
    {"time not finite", {"--time", "nan"}, "--time: \"nan\" "},
    {"picture without a name", {"--gl", "core", "--headless="},
     "--headless: the picture needs a file name"},
    {"headless compat", {"--headless", "a.png"}, "--headless draws with --gl core or --gl es only"},
    {"es in a window", {"--gl", "es"},
     "--gl es draws with --headless only: the windowing toolkit makes no OpenGL ES context on "
     "this window system"},
};

class RefusedOptionsTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptionsTest, SaysWhatIsWrong)
{
    const RefusedCase& c = GetParam();
    CommandLine line(c.arguments);
    Options options;
    std::string error;
    ASSERT_FALSE(parseOptions(line.argc, line.argv(), options, error));
    std::string expected = c.error;
    // The complaints about --time end alike.
    if (expected.rfind("--time", 0) == 0)
        expected += badTime;
    EXPECT_EQ(error, expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RefusedOptionsTest, testing::ValuesIn(refusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return caseName(info.param.name);
                         });

} // namespace
