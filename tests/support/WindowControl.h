#pragma once

#include <string>
#include <vector>

namespace vitrel {
namespace test {

// Drives a top-level window of another process: on X11 through xdotool and ImageMagick's
// import on the display named by DISPLAY, on Windows through the Windows API. A window is
// named by an id string of the platform's. Only one window of a title should exist at a time.

// The pixels of a window: red, green and blue bytes, top row first.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Waits until a visible window with this title exists; returns its id, or empty when none
// appeared within the time limit.
std::string waitForWindow(const std::string& title, double timeoutSeconds = 20);

// Focuses the window and sends it one key: a character ("q", "Q", "0" to "8") or "Escape".
bool sendKey(const std::string& window, const std::string& key);

// Reads what the window shows into picture; false when it cannot be read.
bool grabWindow(const std::string& window, WindowPicture& picture);

} // namespace test
} // namespace vitrel
