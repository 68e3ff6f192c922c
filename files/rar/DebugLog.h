#pragma once

#include <cstddef>
#include <string>

namespace vitrel {
namespace rar {

// The RAR kit's debug log: the libraries' diagnostics and the reasons extractions failed,
// kept in memory (only its latest few kilobytes). Nothing in the framework reads it; it is
// there for a developer. Safe from any thread.

// Appends text to the log.
void appendDebugLog(const char* text, std::size_t count);

// Appends one line (a newline is added) to the log.
void appendDebugLine(const std::string& line);

// Returns a copy of what the log holds.
std::string debugLogContents();

} // namespace rar
} // namespace vitrel
