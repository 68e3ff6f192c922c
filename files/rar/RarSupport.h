#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vitrel {
namespace rar {

// What the two archive readers of the RAR kit share: the size limit, the rule by which member
// names match, the CRC-32 and the kit's debug log.

// The largest member the kit lists or extracts. A Data's length is a signed 32-bit integer and
// the block holds one zero byte after the member, so the size plus one stays below 2^31.
constexpr std::uint64_t maxMemberSize = 2147483646u;

// One member as a reader lists it: its name (UTF-8, "/" between directories) and unpacked size.
struct MemberInfo {
    std::string name;
    std::uint32_t size = 0;
};

// Tells whether two member names are the same, ignoring the case of the ASCII letters and
// counting slash and backslash as the same separator. Other bytes must be equal.
bool memberNamesMatch(const std::string& a, const std::string& b);

// Tells whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF) and hold at least one non-ASCII character.
bool isNonAsciiUtf8(const std::string& bytes);

// Returns the CRC-32 of count bytes (the polynomial of ZIP and RAR), continuing from crc; start
// with 0.
std::uint32_t updateCrc32(std::uint32_t crc, const void* bytes, std::size_t count);

// Appends text to the kit's debug log, which keeps only its latest few kilobytes. Safe from any
// thread.
void appendDebugLog(const char* text, std::size_t count);

// Appends one line (a newline is added) to the kit's debug log.
void appendDebugLine(const std::string& line);

// Returns a copy of what the debug log holds.
std::string debugLogContents();

} // namespace rar
} // namespace vitrel
