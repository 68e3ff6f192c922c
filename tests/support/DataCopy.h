#pragma once

#include "files/Data.h"

#include <memory>
#include <string>

namespace vitrel {
namespace test {

// Returns a Data over a heap copy of the first length bytes (all of them by default), sized
// exactly so that the sanitizers catch any read past the end; the Data frees the copy.
std::unique_ptr<Data> dataCopy(const std::string& bytes, size_t length = std::string::npos);

} // namespace test
} // namespace vitrel
