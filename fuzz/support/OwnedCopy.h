#pragma once

#include "files/Data.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vitrel {
namespace fuzz {

// Returns a Data that owns a copy of the input in a block of exactly its size (one byte for an
// empty input), as the lookup hands a file to a decoder, so that a read past it is seen; null
// when the block cannot be had.
std::unique_ptr<Data> ownedCopy(const uint8_t* bytes, size_t size);

} // namespace fuzz
} // namespace vitrel
