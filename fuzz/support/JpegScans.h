#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace fuzz {

// Tells whether the input is a sequential (baseline or extended, Huffman-coded) JPEG file whose
// every scan's entropy-coded data decodes whole: each block's codes found in its tables, no
// coefficient past the 64th, every restart marker where the restart interval puts it, and no
// scan ending before its last block. Where this is false, what a decoder shows for the blocks
// it could not read is its own guess (libjpeg leaves them without detail, stb_image reads on),
// so no two decoders need agree on them. Also false where a block's coefficients could move
// its samples so far past 0 to 255 that the decoders' arithmetic parts (libjpeg's range limit
// wraps around where stb_image clamps, and stb_image keeps dequantised coefficients in 16
// bits): no 8-bit picture's blocks come near. Progressive and arithmetic-coded files answer
// false.
// Reads nothing past the input; its cost is linear in the input's size and the picture's
// block count.
bool scansDecodeWhole(const std::uint8_t* bytes, std::size_t size);

} // namespace fuzz
} // namespace vitrel
