#pragma once

#include <cstddef>
#include <string>

namespace vitrel {
namespace test {

// Returns the MD5 digest of the bytes as 32 lower-case hexadecimal digits, to compare file
// contents with the digests fixture lists give.
std::string md5Hex(const void* bytes, std::size_t count);

} // namespace test
} // namespace vitrel
