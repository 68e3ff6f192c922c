#pragma once

#include <vector>

namespace vitrel {
namespace tools {

// Tells whether an uncompressed TGA file can hold an image of this size (at most 65535
// pixels a side).
bool fitsTga(int width, int height);

// Encodes an uncompressed TGA file into file (replacing what it held): greyscale (type 3) of
// 8 bits for 1 component and of 16 bits (grey, then 8 alpha bits) for 2, true colour (type 2)
// of 24 bits for 3 and 32 bits with 8 alpha bits for 4, stored bottom row first. pixels holds
// height rows of width * components bytes in red, green, blue, alpha order (grey, alpha for
// 2), the top row first. Returns false when the shape is not one TGA can hold.
bool encodeTga(const unsigned char* pixels, int width, int height, int components,
               std::vector<unsigned char>& file);

} // namespace tools
} // namespace vitrel
