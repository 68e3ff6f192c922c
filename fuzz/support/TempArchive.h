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

} // namespace fuzz
} // namespace vitrel
