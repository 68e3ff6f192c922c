#pragma once

#include <vector>

namespace vitrel {
namespace tools {

// Encodes an 8-bit PNG file into file (replacing what it held): grey for 1 component, RGB for
// 3, RGBA for 4. pixels holds height rows of width * components bytes, the top row first.
// Returns false when the shape is not one PNG can hold or libpng refuses it.
bool encodePng(const unsigned char* pixels, int width, int height, int components,
               std::vector<unsigned char>& file);

// As encodePng, a 16-bit file from samples of 16 bits in the machine's byte order.
bool encodePng16(const unsigned short* samples, int width, int height, int components,
                 std::vector<unsigned char>& file);

} // namespace tools
} // namespace vitrel
