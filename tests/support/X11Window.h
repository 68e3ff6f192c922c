#pragma once

#include <string>

namespace vitrel {
namespace test {

// Drives a top-level window of another process on the X display named by DISPLAY, with
// xdotool and ImageMagick's import. Only one window of a title should exist at a time.

// Waits until a visible window with this title exists; returns its id, or empty when none
// appeared within the time limit.
std::string waitForWindow(const std::string& title, double timeoutSeconds = 20);

// Focuses the window and sends it one key (an xdotool key name such as "q" or "Escape").
bool sendKey(const std::string& window, const std::string& key);

// Saves the window's contents as a PNG file.
bool captureWindow(const std::string& window, const std::string& pngPath);

} // namespace test
} // namespace vitrel
