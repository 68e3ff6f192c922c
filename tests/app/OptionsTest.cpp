// The demonstration's own options: what each command line sets, what it leaves for the
// windowing toolkit, and the one line of complaint for each it refuses.

#include "app/Options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace vitrel::demo;

namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    bool accepted;
    GlMode gl;
    const char* picture;
    bool fixedTime;
    int milliseconds;
    int solid;
    std::vector<std::string> left;  // what the toolkit gets after the program's name
    const char* error;
};

const OptionsCase optionsCases[] = {
    {"none", {}, true, GlMode::compatibility, "", false, 0, 0, {}, ""},
    {"toolkit options pass unchanged", {"-display", ":3", "-geometry", "300x300", "--other"}, true,
     GlMode::compatibility, "", false, 0, 0, {"-display", ":3", "-geometry", "300x300", "--other"}, ""},
    {"core window", {"--gl", "core"}, true, GlMode::core, "", false, 0, 0, {}, ""},
    {"compat named", {"--gl=compat", "--solid=4"}, true, GlMode::compatibility, "", false, 0, 4, {}, ""},
    {"headless core, mixed in", {"-sync", "--gl", "core", "--headless", "a.png", "--time", "2",
                                 "--solid", "0", "-iconic"},
     true, GlMode::core, "a.png", true, 2000, 0, {"-sync", "-iconic"}, ""},
    {"headless es", {"--gl=es", "--headless=out/b.png"}, true, GlMode::es, "out/b.png", false, 0, 0, {}, ""},
    {"time rounds to milliseconds", {"--time", "1.2345"}, true, GlMode::compatibility, "", true, 1235, 0,
     {}, ""},
    {"time zero", {"--time=0"}, true, GlMode::compatibility, "", true, 0, 0, {}, ""},
    {"last of twice wins", {"--solid", "3", "--solid", "8"}, true, GlMode::compatibility, "", false, 0, 8,
     {}, ""},
    {"unknown api", {"--gl", "vulkan"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--gl: \"vulkan\" is none of compat, core, es"},
    {"value missing", {"--solid"}, false, GlMode::compatibility, "", false, 0, 0, {}, "--solid needs a value"},
    {"solid out of range", {"--solid", "9"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--solid: \"9\" is not a solid from 0 to 8"},
    {"solid not one digit", {"--solid", "01"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--solid: \"01\" is not a solid from 0 to 8"},
    {"time negative", {"--time", "-1"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--time: \"-1\" is not a number of seconds from 0 to 2147483.647"},
    {"time not a number", {"--time", "2s"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--time: \"2s\" is not a number of seconds from 0 to 2147483.647"},
    {"time beyond the toolkit's clock", {"--time", "1e10"}, false, GlMode::compatibility, "", false, 0, 0,
     {}, "--time: \"1e10\" is not a number of seconds from 0 to 2147483.647"},
    {"time not finite", {"--time", "nan"}, false, GlMode::compatibility, "", false, 0, 0, {},
     "--time: \"nan\" is not a number of seconds from 0 to 2147483.647"},
    {"picture without a name", {"--gl", "core", "--headless="}, false, GlMode::core, "", false, 0, 0, {},
     "--headless: the picture needs a file name"},
    {"headless compat", {"--headless", "a.png"}, false, GlMode::compatibility, "a.png", false, 0, 0, {},
     "--headless draws with --gl core or --gl es only"},
    {"es in a window", {"--gl", "es"}, false, GlMode::es, "", false, 0, 0, {},
     "--gl es draws with --headless only: the windowing toolkit makes no OpenGL ES context on "
     "this window system"},
};

// Names a case in test listings, in place of its bytes.
void PrintTo(const OptionsCase& c, std::ostream* out)
{
    *out << c.name;
}

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, SetsOptionsAndLeavesTheRest)
{
    const OptionsCase& c = GetParam();
    std::vector<std::string> storage = {"vitrel-demo"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());

    Options options;
    std::string error;
    ASSERT_EQ(parseOptions(argc, argv.data(), options, error), c.accepted) << error;
    EXPECT_EQ(error, c.error);
    if (!c.accepted)
        return;
    EXPECT_EQ(options.gl, c.gl);
    EXPECT_EQ(options.headlessPicture, c.picture);
    EXPECT_EQ(options.fixedTime, c.fixedTime);
    EXPECT_EQ(options.timeMilliseconds, c.milliseconds);
    EXPECT_EQ(options.solid, c.solid);
    ASSERT_EQ(argc, static_cast<int>(c.left.size()) + 1);
    EXPECT_STREQ(argv[0], "vitrel-demo");
    for (size_t i = 0; i < c.left.size(); i++)
        EXPECT_EQ(argv[i + 1], c.left[i]) << i;
    EXPECT_EQ(argv[argc], nullptr);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OptionsTest, testing::ValuesIn(optionsCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
