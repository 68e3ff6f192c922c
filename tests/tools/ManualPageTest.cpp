// The manual page of vitrel-image against what --help says: every command, option and exit
// status --help lists has its entry in the page.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#if defined(VITREL_IMAGE_TOOL_PATH) && defined(VITREL_IMAGE_MANUAL_PATH)

namespace {

// Returns the page's text with the roff escapes that words carry taken out: "\-" is a
// hyphen, "\fB" and its kind change the font, "\&" is nothing.
std::string plainPage()
{
    std::string page = vitrel::test::readFile(VITREL_IMAGE_MANUAL_PATH);
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    page = std::regex_replace(page, std::regex(R"(\\&)"), "");
    return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// Returns the part of text after the line that starts with `from`, up to the next line that
// starts with `next` (the next heading), or the end.
std::string section(const std::string& text, const std::string& from, const std::string& next)
{
    size_t start = text.find("\n" + from);
    if (start == std::string::npos)
        return "";
    start = text.find('\n', start + 1);
    if (start == std::string::npos)
        return "";
    size_t end = text.find("\n" + next, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// The part of --help under a heading: the indented lines after it.
std::string helpSection(const std::string& help, const std::string& heading)
{
    size_t at = help.find("\n" + heading);
    if (at == std::string::npos)
        return "";
    at = help.find('\n', at + 1);
    std::string part;
    while (at != std::string::npos && at + 1 < help.size() && help[at + 1] == ' ') {
        size_t end = help.find('\n', at + 1);
        part += help.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
    }
    return part + "\n";
}

// Tells whether some bold line of the page's part (.B, .BI or .BR, where the page names its
// entries) holds the word alone, between spaces, commas or quotes.
bool hasEntry(const std::string& part, const std::string& word)
{
    std::regex entry(R"(\n\.B[IR]? ([^\n]*))");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), entry);
         it != std::sregex_iterator(); ++it) {
        std::string line = (*it)[1].str() + " ";
        for (char& c : line)
            if (c == ',' || c == '"')
                c = ' ';
        if ((" " + line).find(" " + word + " ") != std::string::npos)
            return true;
    }
    return false;
}

// Every word of the text that is an option: a hyphen or two and a name, or "--" alone.
std::set<std::string> optionsIn(const std::string& text)
{
    std::set<std::string> options;
    std::regex option(R"((^|[\s,|])(--?[a-z][a-z-]*|--)(?=[\s,]|$))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    return options;
}

class ManualPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        vitrel::test::ChildResult result =
            vitrel::test::runChild({VITREL_IMAGE_TOOL_PATH, "--help"});
        ASSERT_EQ(result.status, 0);
        help = result.out;
        page = plainPage();
        ASSERT_NE(page.find(".TH VITREL-IMAGE 1"), std::string::npos) << "no manual page";
    }

    std::string help;
    std::string page;
};

TEST_F(ManualPageTest, HoldsEveryOptionTheHelpLists)
{
    std::set<std::string> options = optionsIn(helpSection(help, "Options"));
    ASSERT_GE(options.size(), 8u) << helpSection(help, "Options");
    const std::string described = section(page, ".SH OPTIONS", ".SH ");
    for (const std::string& option : options)
        EXPECT_TRUE(hasEntry(described, option)) << option << " has no entry under OPTIONS";
}

TEST_F(ManualPageTest, HoldsEveryCommandAndExitStatus)
{
    std::set<std::string> commands;
    std::regex usage(R"((usage:|\n) +vitrel-image ([a-z]+) )");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), usage);
         it != std::sregex_iterator(); ++it)
        commands.insert((*it)[2]);
    ASSERT_GE(commands.size(), 5u);
    for (const std::string& command : commands) {
        EXPECT_NE(page.find("\n.B vitrel-image " + command + "\n"), std::string::npos)
            << command << " is not in the synopsis";
        EXPECT_TRUE(hasEntry(section(page, ".SH COMMANDS", ".SH "), command))
            << command << " has no entry under COMMANDS";
    }

    const std::string statuses = helpSection(help, "Exit status");
    const std::string described = section(page, ".SH EXIT STATUS", ".SH ");
    int count = 0;
    std::regex status(R"(\n  ([0-9]+)  )");
    for (auto it = std::sregex_iterator(statuses.begin(), statuses.end(), status);
         it != std::sregex_iterator(); ++it, count++)
        EXPECT_TRUE(hasEntry(described, (*it)[1].str()))
            << "exit status " << (*it)[1] << " has no entry";
    EXPECT_GE(count, 3);
}

} // namespace

#endif
