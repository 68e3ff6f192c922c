#pragma once

#include <string>
#include <vector>

namespace vitrel {

class Texture;

namespace tools {

// One picture of a sheet: RGBA rows, the top row first, and the name of its row ("+X",
// "#3", or empty for a plain image) with its level.
struct SheetPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    int level = 0;
    std::string rowName;
};

// The pictures of one face or layer, level 0 first.
using SheetRow = std::vector<SheetPicture>;

// The largest sheet drawn, in pixels a side. Pictures that would make it larger are drawn
// shrunk by the same power of two until it fits (the labels keep the real sizes).
const int maxSheetSide = 8192;

// The most pixels the level 0 pictures of one sheet may hold in all (256 MiB as RGBA, the
// chains adding a third): a texture larger than that is refused rather than decoded whole.
const long long maxSheetSourcePixels = 1LL << 26;

// Where one picture landed in a sheet.
struct SheetCell {
    std::string label;  // "L0 +X 256x256": level, face or layer, real size
    int labelX = 0;
    int labelY = 0;
    int x = 0;          // the picture's top-left corner, the top row being y 0
    int y = 0;
    int width = 0;      // as drawn (the real size divided by the shrink)
    int height = 0;
};

// A whole sheet: RGBA rows of width x height pixels, the top row first, and its cells in the
// order of the rows and levels given.
struct Sheet {
    int width = 0;
    int height = 0;
    int shrink = 1;
    std::vector<unsigned char> rgba;
    std::vector<SheetCell> cells;
};

// Returns one level of one layer of the image as RGBA rows, top first: grey (1 component) as
// opaque grey, grey and alpha (2) as grey with alpha, red and green (2, GL_RG) with blue 0,
// RGB (3) opaque; 16-bit and float channels as 8 bits (eightBitCopy). topFirst says the
// image's row 0 is its top row (DDS images) rather than its bottom row. A compressed level is
// decoded in software. False, with the reason in lastError(), when the image has no pixels of
// a known shape or no such level or layer.
bool pictureOf(const Texture& image, bool topFirst, int level, SheetPicture& picture,
               int layer = 0);

// Returns the row of pictures of one face or layer: every level the image holds (of a
// volume's depth slice, the levels that still hold it), or for one that holds one level, that
// level and the chain of levels halved down to 1 x 1 (each pixel the mean of the 2 x 2 above
// it, as the GL generates them). False, with the reason in lastError(), when a level cannot
// be had.
bool rowOf(const Texture& image, bool topFirst, const std::string& rowName, SheetRow& row,
           int layer = 0);

// Lays the rows out and draws them: levels left to right, rows top to bottom, each picture
// under its label and over a checkerboard of 8-pixel squares so that alpha shows. Calls
// progress(done, total) after each row when progress is given. False, with the reason in
// lastError(), when the sheet cannot fit maxSheetSide however it is shrunk.
bool drawSheet(const std::vector<SheetRow>& rows, Sheet& sheet,
               void (*progress)(int done, int total) = nullptr);

} // namespace tools
} // namespace vitrel
