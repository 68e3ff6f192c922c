#include "Sheet.h"

#include "LabelFont.h"

#include "core/Error.h"
#include "texture/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace vitrel {
namespace tools {

namespace {

const int margin = 6;         // around the sheet and between rows
const int columnGap = 14;     // between columns, so that labels stand apart
const int labelScale = 2;     // each pixel of the font a 2 x 2 square
const int labelGap = 3;       // between a label and its picture
const int square = 8;         // the checkerboard's squares
const unsigned char background[4] = {40, 40, 44, 255};
const unsigned char ink[4] = {235, 235, 235, 255};
const unsigned char lightSquare[3] = {204, 204, 204};
const unsigned char darkSquare[3] = {140, 140, 140};

int labelHeight()
{
    return glyphHeight * labelScale;
}

std::string labelOf(const SheetPicture& picture)
{
    std::string label = "L" + std::to_string(picture.level);
    if (!picture.rowName.empty())
        label += " " + picture.rowName;
    return label + " " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

// Copies the pixels of an uncompressed 8-bit image of one level and layer as RGBA rows, top
// first; red and green images get blue 0.
bool widenToRgba(const Texture& image, bool topFirst, SheetPicture& picture)
{
    const bool redGreen = image.getFormat() == GL_RG;
    const int width = image.getWidth();
    const int height = image.getHeight();
    const int components = image.getNumComponents();
    const long long rowBytes = static_cast<long long>(width) * components;
    if (components < 1 || components > 4 || width < 1 || height < 1 || !image.getData() ||
        image.getDataSize() < rowBytes * height) {
        setError("the image has no pixels to show");
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; y++) {
        const int from = topFirst ? y : height - 1 - y;
        const unsigned char* in = image.getData() + rowBytes * from;
        unsigned char* out = &picture.rgba[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; x++, in += components, out += 4) {
            const bool grey = components <= 2 && !redGreen;
            out[0] = in[0];
            out[1] = grey ? in[0] : in[1];
            out[2] = grey ? in[0] : (redGreen ? 0 : in[2]);
            if ((components == 2 && !redGreen) || components == 4)
                out[3] = in[components - 1];
        }
    }
    return true;
}

// Returns the level below: each side halved (at least 1), each pixel the mean of the 2 x 2
// pixels above it (of those there are, at an odd or single edge).
SheetPicture halved(const SheetPicture& above)
{
    SheetPicture below;
    below.width = std::max(1, above.width / 2);
    below.height = std::max(1, above.height / 2);
    below.level = above.level + 1;
    below.rowName = above.rowName;
    below.rgba.resize(static_cast<size_t>(below.width) * below.height * 4);
    for (int y = 0; y < below.height; y++) {
        for (int x = 0; x < below.width; x++) {
            const int x0 = std::min(2 * x, above.width - 1);
            const int x1 = std::min(2 * x + 1, above.width - 1);
            const int y0 = std::min(2 * y, above.height - 1);
            const int y1 = std::min(2 * y + 1, above.height - 1);
            for (int c = 0; c < 4; c++) {
                auto at = [&](int px, int py) {
                    return above.rgba[(static_cast<size_t>(py) * above.width + px) * 4 + c];
                };
                const int sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                below.rgba[(static_cast<size_t>(y) * below.width + x) * 4 + c] =
                    static_cast<unsigned char>((sum + 2) / 4);
            }
        }
    }
    return below;
}

// The place of every cell, for the rows given and the shrink: columns as wide as their widest
// picture or label, rows as tall as their tallest picture under a label.
void placeCells(const std::vector<SheetRow>& rows, int shrink, Sheet& sheet)
{
    size_t columns = 0;
    for (const SheetRow& row : rows)
        columns = std::max(columns, row.size());
    std::vector<int> columnWidth(columns, 0);
    for (const SheetRow& row : rows) {
        for (size_t i = 0; i < row.size(); i++) {
            int drawn = std::max(1, row[i].width / shrink);
            const int label = labelWidth(labelOf(row[i]), labelScale);
            columnWidth[i] = std::max({columnWidth[i], drawn, label});
        }
    }
    sheet.cells.clear();
    sheet.shrink = shrink;
    long long y = margin;
    long long width = margin;
    for (int w : columnWidth)
        width += w + columnGap;
    width += margin - columnGap;
    for (const SheetRow& row : rows) {
        long long x = margin;
        int tallest = 0;
        for (size_t i = 0; i < row.size(); i++) {
            SheetCell cell;
            cell.label = labelOf(row[i]);
            cell.labelX = static_cast<int>(x);
            cell.labelY = static_cast<int>(y);
            cell.x = static_cast<int>(x);
            cell.y = static_cast<int>(y) + labelHeight() + labelGap;
            cell.width = std::max(1, row[i].width / shrink);
            cell.height = std::max(1, row[i].height / shrink);
            tallest = std::max(tallest, cell.height);
            sheet.cells.push_back(cell);
            x += columnWidth[i] + columnGap;
        }
        y += labelHeight() + labelGap + tallest + margin;
        if (y > maxSheetSide)
            break;
    }
    sheet.width = static_cast<int>(std::min<long long>(width, maxSheetSide + 1));
    sheet.height = static_cast<int>(std::min<long long>(y, maxSheetSide + 1));
}

// Draws one picture into its cell: shrunk by the sheet's shrink (each pixel the mean of the
// square it stands for), over the checkerboard.
void drawCell(const SheetPicture& picture, const SheetCell& cell, Sheet& sheet)
{
    const int shrink = sheet.shrink;
    for (int y = 0; y < cell.height; y++) {
        for (int x = 0; x < cell.width; x++) {
            unsigned sum[4] = {0, 0, 0, 0};
            int count = 0;
            for (int sy = y * shrink; sy < std::min((y + 1) * shrink, picture.height); sy++) {
                for (int sx = x * shrink; sx < std::min((x + 1) * shrink, picture.width); sx++) {
                    const size_t index = static_cast<size_t>(sy) * picture.width + sx;
                    const unsigned char* p = &picture.rgba[index * 4];
                    for (int c = 0; c < 4; c++)
                        sum[c] += p[c];
                    count++;
                }
            }
            const bool light = ((x / square) + (y / square)) % 2 == 0;
            const unsigned char* board = light ? lightSquare : darkSquare;
            const unsigned alpha = count ? (sum[3] + count / 2) / count : 0;
            unsigned char* out =
                &sheet.rgba[(static_cast<size_t>(cell.y + y) * sheet.width + cell.x + x) * 4];
            for (int c = 0; c < 3; c++) {
                const unsigned colour = count ? (sum[c] + count / 2) / count : 0;
                const unsigned mixed = colour * alpha + board[c] * (255 - alpha);
                out[c] = static_cast<unsigned char>((mixed + 127) / 255);
            }
            out[3] = 255;
        }
    }
}

} // namespace

bool pictureOf(const Texture& image, bool topFirst, int level, SheetPicture& picture,
               int layer)
{
    picture.level = level;
    const bool plain = image.getChannelType() == ChannelType::u8 && image.getLayers() <= 1 &&
                       image.getLevels() <= 1;
    if (!image.isCompressed() && plain && level == 0 && layer == 0)
        return widenToRgba(image, topFirst, picture);
    if (!image.isCompressed()) {
        // Wide channels, other levels and other layers go through an 8-bit copy of their own.
        std::unique_ptr<Texture> copy(eightBitCopy(image, level, layer));
        return copy && widenToRgba(*copy, topFirst, picture);
    }
    std::unique_ptr<Texture> decoded(decompressLevel(image, level));
    // Decoded blocks come top row first.
    return decoded && widenToRgba(*decoded, true, picture);
}

bool rowOf(const Texture& image, bool topFirst, const std::string& rowName, SheetRow& row,
           int layer)
{
    row.clear();
    const int levels = std::max(1, image.getLevels());
    for (int level = 0; level < levels; level++) {
        // The depth slices of a volume halve with the level: a slice's row ends with it.
        if (!image.isCompressed() && layer >= image.levelLayers(level))
            break;
        SheetPicture picture;
        if (!pictureOf(image, topFirst, level, picture, layer))
            return false;
        picture.rowName = rowName;
        row.push_back(std::move(picture));
    }
    if (levels == 1) {
        while (row.back().width > 1 || row.back().height > 1)
            row.push_back(halved(row.back()));
    }
    return true;
}

bool drawSheet(const std::vector<SheetRow>& rows, Sheet& sheet, void (*progress)(int, int))
{
    int shrink = 1;
    for (;;) {
        placeCells(rows, shrink, sheet);
        if (sheet.width <= maxSheetSide && sheet.height <= maxSheetSide)
            break;
        if (shrink >= (1 << 16)) {
            setError("the sheet does not fit in %d x %d pixels", maxSheetSide, maxSheetSide);
            return false;
        }
        shrink *= 2;
    }
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4)
        std::memcpy(&sheet.rgba[i], background, 4);
    size_t at = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        for (const SheetPicture& picture : rows[r]) {
            const SheetCell& cell = sheet.cells[at++];
            drawLabel(sheet.rgba.data(), sheet.width, sheet.height, cell.labelX, cell.labelY,
                      cell.label, labelScale, ink);
            drawCell(picture, cell, sheet);
        }
        if (progress)
            progress(static_cast<int>(r + 1), static_cast<int>(rows.size()));
    }
    return true;
}

} // namespace tools
} // namespace vitrel
