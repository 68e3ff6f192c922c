#pragma once

#include <string>

// The framework's file names are UTF-8; the wide Windows API takes UTF-16.

namespace vitrel {
namespace platform {

// Converts a UTF-8 name to UTF-16 into wide; false when the name is not valid UTF-8.
bool widenName(const char* name, std::wstring& wide);

} // namespace platform
} // namespace vitrel
