// Driving windows on X11 with xdotool and ImageMagick, run through the shell.

#include "support/WindowControl.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace vitrel {
namespace test {

namespace {

// Runs a shell command line with /bin/sh -c and returns its standard output byte for byte;
// empty when it fails.
std::string shellBytes(const std::string& commandLine)
{
    std::string output;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// The same, trimmed of final line breaks.
std::string shellOutput(const std::string& commandLine)
{
    std::string output = shellBytes(commandLine);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// Returns the title as a regular expression matching it literally, as xdotool wants it.
std::string literalPattern(const std::string& title)
{
    std::string pattern;
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

} // namespace

std::string waitForWindow(const std::string& title, double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        std::string id =
            shellOutput("xdotool search --onlyvisible --name '^" + literalPattern(title) +
                        "$' 2>/dev/null | head -n 1");
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

bool sendKey(const std::string& window, const std::string& key)
{
    std::string command = "xdotool windowfocus --sync " + window + " key --clearmodifiers " + key +
                          " >/dev/null 2>&1 && echo sent";
    return shellOutput(command) == "sent";
}

bool grabWindow(const std::string& window, WindowPicture& picture)
{
    picture = WindowPicture();
    // ImageMagick writes the window as a binary PPM: a text header, then RGB rows top first.
    std::string ppm = shellBytes("import -window " + window + " -depth 8 ppm:- 2>/dev/null");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3 ||
        maxValue != 255 || width < 1 || height < 1)
        return false;
    size_t size = static_cast<size_t>(width) * height * 3;
    if (ppm.size() < consumed + 1 + size)
        return false;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(ppm.begin() + consumed + 1, ppm.begin() + consumed + 1 + size);
    return true;
}

} // namespace test
} // namespace vitrel
