#pragma once

#include "texture/Texture.h"

#include <string>
#include <vector>

namespace vitrel {
namespace test {

// What the tests of the HDR, PFM, Netpbm, GIF and PSD decoders share.

// Returns every channel of layer 0 of level 0, rows from row 0 up, as a number: 0 to 255,
// 0 to 65535 or the float, by the image's channel type.
std::vector<double> samplesOf(const Texture& image, int layer = 0);

// The samples of the pictures tests/data/make-wide-fixtures.sh writes its fixtures from, at
// (x, y) with y counted from the top, channel c (red, green, blue, alpha): the 4 x 3 one
// and the 16 x 2 one.
int smallSample(int x, int y, int c);
int wideSample(int x, int y, int c);

// Returns the samples (0 to 255) of a picture of width x height with components channels,
// rows from the bottom up as images hold them, from sample(x, y from the top, c).
std::vector<double> expectedRows(int width, int height, int components, int (*sample)(int, int, int));

} // namespace test
} // namespace vitrel
