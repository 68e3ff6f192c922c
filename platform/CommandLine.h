#pragma once

#include <string>
#include <vector>

namespace vitrel {
namespace platform {

// Returns the program's arguments, argv[0] first, as UTF-8. POSIX systems pass them as they
// were given. Windows passes argv in the ANSI code page, where a character it lacks becomes
// "?"; there the arguments are taken from the wide command line instead.
std::vector<std::string> utf8Arguments(int argc, char** argv);

} // namespace platform
} // namespace vitrel
