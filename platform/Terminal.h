#pragma once

#include <cstdio>

// Whether a stream is a terminal, for programs that show progress only to a person watching.

namespace vitrel {
namespace platform {

// Tells whether the stream (stdout, stderr) is connected to a terminal or console.
bool isTerminal(std::FILE* stream);

} // namespace platform
} // namespace vitrel
