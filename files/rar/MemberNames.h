#pragma once

#include <string>

namespace vitrel {
namespace rar {

// Tells whether two member names are the same, ignoring the case of the ASCII letters and
// counting slash and backslash as the same separator. Other bytes must be equal.
bool memberNamesMatch(const std::string& a, const std::string& b);

// Tells whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF) and hold at least one non-ASCII character.
bool isNonAsciiUtf8(const std::string& bytes);

} // namespace rar
} // namespace vitrel
