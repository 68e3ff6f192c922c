#include "support/X11Window.h"

#include "support/ChildProcess.h"

#include <chrono>
#include <thread>

namespace vitrel {
namespace test {

namespace {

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

bool captureWindow(const std::string& window, const std::string& pngPath)
{
    return shellOutput("import -window " + window + " '" + pngPath + "' >/dev/null 2>&1 && echo ok") ==
           "ok";
}

} // namespace test
} // namespace vitrel
