#pragma once

#include <string>

namespace vitrel {
namespace tools {

// A small bitmap font for the labels of pictures: digits, "x", "+", "-", "#", ":", the
// letters "L", "X", "Y", "Z" and a space, each 5 x 7 pixels with one column between
// characters. Other characters draw as a hollow box.
const int glyphWidth = 5;
const int glyphHeight = 7;
const int glyphAdvance = glyphWidth + 1;

// Returns the width in pixels of text drawn at scale (every pixel of the font a square of
// scale x scale).
int labelWidth(const std::string& text, int scale);

// Draws text with its top-left corner at (x, y) into RGBA rows (top first) of width x height
// pixels, in the colour given (4 bytes); what falls outside is clipped.
void drawLabel(unsigned char* rgba, int width, int height, int x, int y, const std::string& text,
               int scale, const unsigned char colour[4]);

} // namespace tools
} // namespace vitrel
