#include "app/Options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace demo {

const char* const usage =
    "Usage: vitrel-demo [--gl compat|core|es] [--headless OUT.png] [--time SECONDS] [--solid N]\n"
    "  --gl       the GL to draw with: compat (the default), core (3.3 core profile) or\n"
    "             es (OpenGL ES 3.0, with --headless only)\n"
    "  --headless draw one 500x500 frame with no window and no display and write it as PNG\n"
    "             (needs --gl core or --gl es)\n"
    "  --time     stop the animation clock at this many seconds\n"
    "  --solid    the solid shown first, 0 to 8\n";

namespace {

// The longest clock the toolkit's millisecond count can hold.
const double maxSeconds = 2147483.647;

bool parseGl(const char* value, Options& options, std::string& error)
{
    if (std::strcmp(value, "compat") == 0) {
        options.gl = GlMode::compatibility;
    } else if (std::strcmp(value, "core") == 0) {
        options.gl = GlMode::core;
    } else if (std::strcmp(value, "es") == 0) {
        options.gl = GlMode::es;
    } else {
        error = std::string("--gl: \"") + value + "\" is none of compat, core, es";
        return false;
    }
    return true;
}

bool parseTime(const char* value, Options& options, std::string& error)
{
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    if (*value == '\0' || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > maxSeconds) {
        error = std::string("--time: \"") + value + "\" is not a number of seconds from 0 to " +
                "2147483.647";
        return false;
    }
    options.fixedTime = true;
    options.timeMilliseconds = static_cast<int>(std::lround(seconds * 1000));
    return true;
}

bool parseSolid(const char* value, Options& options, std::string& error)
{
    if (value[0] < '0' || value[0] > '8' || value[1] != '\0') {
        error = std::string("--solid: \"") + value + "\" is not a solid from 0 to 8";
        return false;
    }
    options.solid = value[0] - '0';
    return true;
}

// Applies the option of this name (without its value) with value, telling in ours whether the
// name is one of the demonstration's; false, with the complaint in error, for a bad value.
bool apply(const std::string& name, const char* value, Options& options, std::string& error,
           bool& ours)
{
    ours = true;
    if (name == "--gl")
        return parseGl(value, options, error);
    if (name == "--time")
        return parseTime(value, options, error);
    if (name == "--solid")
        return parseSolid(value, options, error);
    if (name == "--headless") {
        if (*value == '\0') {
            error = "--headless: the picture needs a file name";
            return false;
        }
        options.headlessPicture = value;
        return true;
    }
    ours = false;
    return true;
}

bool checkCombination(const Options& options, std::string& error)
{
    bool headless = !options.headlessPicture.empty();
    if (headless && options.gl == GlMode::compatibility) {
        error = "--headless draws with --gl core or --gl es only";
        return false;
    }
    if (!headless && options.gl == GlMode::es) {
        error = "--gl es draws with --headless only: the windowing toolkit makes no OpenGL ES "
                "context on this window system";
        return false;
    }
    return true;
}

} // namespace

bool parseOptions(int& argc, char** argv, Options& options, std::string& error)
{
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        bool ours = false;
        if (equals != std::string::npos) {
            if (!apply(name, argv[i] + equals + 1, options, error, ours))
                return false;
        } else if (name == "--gl" || name == "--time" || name == "--solid" ||
                   name == "--headless") {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            if (!apply(name, argv[++i], options, error, ours))
                return false;
        }
        if (!ours)
            argv[kept++] = argv[i];
    }
    for (int i = kept; i < argc; i++)
        argv[i] = nullptr;
    argc = kept;
    return checkCombination(options, error);
}

} // namespace demo
} // namespace vitrel
