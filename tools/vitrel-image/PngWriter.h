#pragma once

namespace vitrel {
namespace tools {

// Writes an 8-bit PNG file: grey for 1 component, RGB for 3, RGBA for 4. pixels holds height
// rows of width * components bytes, the top row first. Returns false when the shape is not
// one PNG can hold or the file cannot be created or written (a partly written file is
// removed).
bool writePng(const char* path, const unsigned char* pixels, int width, int height,
              int components);

} // namespace tools
} // namespace vitrel
