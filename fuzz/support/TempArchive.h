#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vitrel {
namespace fuzz {

// Writes bytes to this process's temporary archive file, replacing what it held, and returns
// its path. The file is made on the first call, in the system's temporary directory, with the
// given suffix, and removed when the process ends.
const std::string& writeTempArchive(const uint8_t* bytes, size_t size, const char* suffix);

// Returns a member name with the letters a to z raised and every "/" turned into "\", as a
// lookup may ask for it.
std::string otherSpelling(std::string name);

} // namespace fuzz
} // namespace vitrel
