#pragma once

#include <string>
#include <vector>

// Starting another program of the same installation, for a tool that hands a command on.

namespace vitrel {
namespace platform {

// Runs the program named name (without the platform's executable suffix) that lies in the
// directory of the running program, with args after its own name, sharing the standard
// streams, and waits for it. Returns its exit status; -1, with the reason in lastError(),
// when it cannot be found or started.
int runSiblingProgram(const char* name, const std::vector<std::string>& args);

} // namespace platform
} // namespace vitrel
