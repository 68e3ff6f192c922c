#include "LabelFont.h"

#include <cstddef>

namespace vitrel {
namespace tools {

namespace {

struct Glyph {
    char character;
    unsigned char rows[glyphHeight];  // the top row first; bit 4 is the left column
};

const Glyph glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

const Glyph unknown = {'?', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};

const Glyph& glyphFor(char c)
{
    for (const Glyph& glyph : glyphs) {
        if (glyph.character == c)
            return glyph;
    }
    return unknown;
}

// Paints one square of the font at (x, y), clipped to the picture.
void putSquare(unsigned char* rgba, int width, int height, int x, int y, int scale,
               const unsigned char colour[4])
{
    for (int dy = 0; dy < scale; dy++) {
        for (int dx = 0; dx < scale; dx++) {
            int px = x + dx;
            int py = y + dy;
            if (px < 0 || py < 0 || px >= width || py >= height)
                continue;
            unsigned char* pixel = rgba + (static_cast<size_t>(py) * width + px) * 4;
            for (int i = 0; i < 4; i++)
                pixel[i] = colour[i];
        }
    }
}

} // namespace

int labelWidth(const std::string& text, int scale)
{
    if (text.empty())
        return 0;
    return (static_cast<int>(text.size()) * glyphAdvance - 1) * scale;
}

void drawLabel(unsigned char* rgba, int width, int height, int x, int y, const std::string& text,
               int scale, const unsigned char colour[4])
{
    for (size_t i = 0; i < text.size(); i++) {
        const Glyph& glyph = glyphFor(text[i]);
        const int left = x + static_cast<int>(i) * glyphAdvance * scale;
        for (int row = 0; row < glyphHeight; row++) {
            for (int column = 0; column < glyphWidth; column++) {
                if (glyph.rows[row] & (0x10 >> column))
                    putSquare(rgba, width, height, left + column * scale, y + row * scale, scale,
                              colour);
            }
        }
    }
}

} // namespace tools
} // namespace vitrel
