#pragma once

#include <vector>

namespace vitrel {
namespace tools {

// Encodes a PFM file into file (replacing what it held): "Pf" for 1 channel, "PF" for 3, a
// scale of -1 (little-endian floats), then the rows bottom to top as PFM stores them. values
// holds height rows of width * channels floats, the top row first. Returns false for another
// channel count or a side that is not positive.
bool encodePfm(const float* values, int width, int height, int channels,
               std::vector<unsigned char>& file);

} // namespace tools
} // namespace vitrel
