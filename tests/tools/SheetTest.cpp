// vitrel-image sheet, run as a child process on textures made here: the layout it reports,
// the labels and pictures in the PNG it writes, the checkerboard under alpha, the shrink that
// keeps a sheet within its limit, and its refusals.

#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/TempDir.h"

#include "core/Error.h"
#include "texture/ImageWriter.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef VITREL_IMAGE_TOOL_PATH

namespace {

using vitrel::test::ChildResult;
using vitrel::test::TempDir;
using Rgb = std::array<int, 3>;

const char* const faceNames[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
// Colours exact in RGB 5:6:5, with what they widen to.
const unsigned short colours565[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xFFE0};
const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0},
                        {255, 255, 0}};
const int ink = 235;  // the labels' grey

// One DXT1 block of a single colour.
std::string solidBlock(unsigned short colour)
{
    std::string block(8, '\0');
    block[0] = block[2] = static_cast<char>(colour & 0xFF);
    block[1] = block[3] = static_cast<char>(colour >> 8);
    return block;
}

// A cell as the tool reports it: "LABEL at X,Y".
struct Cell {
    std::string label;
    int x = 0;
    int y = 0;
};

// Splits the tool's standard output into the sheet's line and its cells.
std::vector<Cell> cellsOf(const std::string& out, std::string& first)
{
    std::vector<Cell> cells;
    size_t start = 0;
    bool head = true;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        if (head) {
            first = line;
            head = false;
            continue;
        }
        size_t at = line.rfind(" at ");
        Cell cell;
        cell.label = line.substr(0, at);
        std::sscanf(line.c_str() + at + 4, "%d,%d", &cell.x, &cell.y);
        cells.push_back(cell);
    }
    return cells;
}

class SheetTest : public testing::Test {
protected:
    ChildResult run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {VITREL_IMAGE_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        vitrel::test::ChildOptions options;
        options.workingDirectory = work.path();
        return vitrel::test::runChild(argv, options);
    }

    // Loads the written sheet; rows come bottom first from the PNG decoder.
    void loadSheet(const std::string& name)
    {
        sheet.reset(vitrel::loadTexture((work.path() + "/" + name).c_str()));
        ASSERT_TRUE(sheet) << vitrel::lastError();
        ASSERT_EQ(sheet->getNumComponents(), 3);
    }

    // The sheet's pixel at x, y counted from the top.
    Rgb pixel(int x, int y) const
    {
        const size_t row = static_cast<size_t>(sheet->getHeight() - 1 - y);
        const unsigned char* p = sheet->getData() + (row * sheet->getWidth() + x) * 3;
        return {p[0], p[1], p[2]};
    }

    // Tells whether the label above the cell starts with the font's "L": its left column of
    // two pixels is ink from the label's top to its bottom (7 squares of 2 pixels), and the
    // column right of the letter's foot is background above it.
    bool labelledWithL(const Cell& cell) const
    {
        const int top = cell.y - 3 - 14;
        for (int y = top; y < top + 14; y++) {
            const Rgb inked = {ink, ink, ink};
            if (pixel(cell.x, y) != inked || pixel(cell.x + 1, y) != inked)
                return false;
        }
        return pixel(cell.x + 4, top) != Rgb{ink, ink, ink} &&
               pixel(cell.x + 4, top + 13) == Rgb{ink, ink, ink};
    }

    TempDir work;
    std::unique_ptr<vitrel::Texture> sheet;
};

// A DXT1 cube map of four levels: one row a face, the face's own levels left to right, each
// labelled and drawn in the colour its blocks hold.
TEST_F(SheetTest, MipmappedCubeMapGivesARowAFaceAndAColumnALevel)
{
    std::string data;
    const int blocksPerLevel[4] = {4, 1, 1, 1};  // 8x8, 4x4, 2x2, 1x1
    for (int face = 0; face < 6; face++) {
        for (int level = 0; level < 4; level++) {
            for (int i = 0; i < blocksPerLevel[level]; i++)
                data += solidBlock(colours565[(face + level) % 6]);
        }
    }
    work.write("cube.dds", vitrel::test::ddsFile(8, 8, true, 0xFE00, "DXT1", data, 4));
    ChildResult result = run({"sheet", "cube.dds", "cube.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string first;
    std::vector<Cell> cells = cellsOf(result.out, first);
    ASSERT_EQ(cells.size(), 24u) << result.out;
    loadSheet("cube.png");
    EXPECT_EQ(first, "cube.png: " + std::to_string(sheet->getWidth()) + "x" +
                         std::to_string(sheet->getHeight()) + ", shrink 1");
    for (int face = 0; face < 6; face++) {
        for (int level = 0; level < 4; level++) {
            SCOPED_TRACE(std::string(faceNames[face]) + " level " + std::to_string(level));
            const Cell& cell = cells[static_cast<size_t>(face * 4 + level)];
            const int side = 8 >> level;
            EXPECT_EQ(cell.label, "L" + std::to_string(level) + " " + faceNames[face] + " " +
                                      std::to_string(side) + "x" + std::to_string(side));
            // Levels left to right along a row, faces top to bottom along a column.
            EXPECT_EQ(cell.y, cells[static_cast<size_t>(face * 4)].y);
            if (level > 0) {
                EXPECT_GT(cell.x, cells[static_cast<size_t>(face * 4 + level - 1)].x);
            }
            if (face > 0) {
                EXPECT_EQ(cell.x, cells[static_cast<size_t>(level)].x);
                EXPECT_GT(cell.y, cells[static_cast<size_t>((face - 1) * 4 + level)].y + side);
            }
            const Rgb colour = colours[(face + level) % 6];
            EXPECT_EQ(pixel(cell.x, cell.y), colour);
            EXPECT_EQ(pixel(cell.x + side - 1, cell.y + side - 1), colour);
            EXPECT_NE(pixel(cell.x + side, cell.y + side - 1), colour);
            EXPECT_TRUE(labelledWithL(cell));
        }
    }
}

// A cube map of one uncompressed level gets, for each face it stores, the chain the GL would
// generate; faces it does not store have no row.
TEST_F(SheetTest, PlainCubeMapFacesGetTheirGeneratedChains)
{
    // Faces +X and -Y only (caps2: cube map, +X, -Y); 4 x 2 pixels of BGR, rows top first.
    std::string face0, face3;
    for (int i = 0; i < 8; i++) {
        face0 += std::string{0, static_cast<char>(i * 30), static_cast<char>(200)};
        face3 += std::string(3, static_cast<char>(100));
    }
    work.write("two.dds", vitrel::test::ddsFile(4, 2, true, 0x200 | 0x400 | 0x2000, nullptr,
                                                face0 + face3));
    ChildResult result = run({"sheet", "two.dds", "two.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string first;
    std::vector<Cell> cells = cellsOf(result.out, first);
    std::vector<std::string> labels;
    for (const Cell& cell : cells)
        labels.push_back(cell.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"L0 +X 4x2", "L1 +X 2x1", "L2 +X 1x1",
                                                "L0 -Y 4x2", "L1 -Y 2x1", "L2 -Y 1x1"}));
    ASSERT_EQ(cells.size(), 6u);
    loadSheet("two.png");
    // Red 200, blue 0 everywhere; green 0, 30, 60, 90 on the top row, 120 to 210 below.
    EXPECT_EQ(pixel(cells[0].x + 1, cells[0].y + 1), (Rgb{200, 150, 0}));
    // Level 1's left pixel: the mean of greens 0, 30, 120, 150, rounded.
    EXPECT_EQ(pixel(cells[1].x, cells[1].y), (Rgb{200, 75, 0}));
    EXPECT_EQ(pixel(cells[2].x, cells[2].y), (Rgb{200, 105, 0}));
    EXPECT_EQ(pixel(cells[5].x, cells[5].y), (Rgb{100, 100, 100}));
}

// Appends value as four little-endian bytes.
void putU32(std::string& out, unsigned value)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A DX10 DDS file of the DXGI format: slices array slices, or a volume of depth slices when
// depth is above 1; data as the file stores it.
std::string dx10File(int width, int height, int depth, unsigned dxgi, unsigned slices,
                     int levels, const std::string& data)
{
    std::string dx10;
    putU32(dx10, dxgi);
    putU32(dx10, depth > 1 ? 4 : 3);  // dimension 3D or 2D
    putU32(dx10, 0);
    putU32(dx10, slices);
    putU32(dx10, 0);
    std::string file = vitrel::test::ddsFile(width, height, false, depth > 1 ? 0x200000 : 0,
                                             "DX10", dx10 + data, levels);
    std::string depthBytes;
    putU32(depthBytes, static_cast<unsigned>(depth));
    file.replace(24, 4, depthBytes);
    return file;
}

// An array gets a row a slice and a volume a row a depth slice, each with the levels that
// hold it (a volume's slices halve with the level); 16-bit channels show as 8 bits.
TEST_F(SheetTest, ArraySlicesAndDepthSlicesGetRowsOfTheirLevels)
{
    // Three 2 x 2 RGBA8 slices of two levels, each slice's chain after the other's.
    std::string slices;
    for (int s = 0; s < 3; s++) {
        for (int i = 0; i < 4; i++)
            slices += std::string{static_cast<char>(colours[s][0]),
                                  static_cast<char>(colours[s][1]),
                                  static_cast<char>(colours[s][2]), static_cast<char>(255)};
        slices += std::string{static_cast<char>(colours[s + 3][0]),
                              static_cast<char>(colours[s + 3][1]),
                              static_cast<char>(colours[s + 3][2]), static_cast<char>(255)};
    }
    work.write("array.dds", dx10File(2, 2, 1, 28, 3, 2, slices));
    ChildResult result = run({"sheet", "array.dds", "array.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string first;
    std::vector<Cell> cells = cellsOf(result.out, first);
    std::vector<std::string> labels;
    for (const Cell& cell : cells)
        labels.push_back(cell.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"L0 #0 2x2", "L1 #0 1x1", "L0 #1 2x2",
                                                "L1 #1 1x1", "L0 #2 2x2", "L1 #2 1x1"}));
    ASSERT_EQ(cells.size(), 6u);
    loadSheet("array.png");
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE("slice " + std::to_string(s));
        EXPECT_EQ(pixel(cells[s * 2].x + 1, cells[s * 2].y + 1), colours[s]);
        EXPECT_EQ(pixel(cells[s * 2 + 1].x, cells[s * 2 + 1].y), colours[s + 3]);
        EXPECT_GT(cells[s * 2 + 1].x, cells[s * 2].x);
        if (s > 0) {
            EXPECT_GT(cells[s * 2].y, cells[(s - 1) * 2].y);
        }
    }

    // A 2 x 2 x 2 volume of R16_UNORM with two levels: 2 slices, then 1.
    std::string values;
    const unsigned samples[3] = {0x8080, 0xFFFF, 0x4040};  // slice 0, slice 1, level 1
    for (int i = 0; i < 9; i++) {
        const unsigned v = samples[i < 4 ? 0 : (i < 8 ? 1 : 2)];
        values += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    }
    work.write("volume.dds", dx10File(2, 2, 2, 56, 1, 2, values));
    result = run({"sheet", "volume.dds", "volume.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    cells = cellsOf(result.out, first);
    labels.clear();
    for (const Cell& cell : cells)
        labels.push_back(cell.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"L0 #0 2x2", "L1 #0 1x1", "L0 #1 2x2"}));
    ASSERT_EQ(cells.size(), 3u);
    loadSheet("volume.png");
    EXPECT_EQ(pixel(cells[0].x, cells[0].y), (Rgb{128, 128, 128}));
    EXPECT_EQ(pixel(cells[1].x, cells[1].y), (Rgb{64, 64, 64}));
    EXPECT_EQ(pixel(cells[2].x + 1, cells[2].y + 1), (Rgb{255, 255, 255}));
}

// A plain image shows with its chain, alpha over the checkerboard: transparent pixels show
// the board's light and dark squares, half-transparent ones are mixed with them.
TEST_F(SheetTest, AlphaShowsTheCheckerboard)
{
    const int w = 20, h = 10;
    std::vector<unsigned char> rgba;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const unsigned char alpha = x < 16 ? 0 : 128;
            rgba.insert(rgba.end(), {255, 0, 0, alpha});
        }
    }
    vitrel::PixelRows rows;
    rows.pixels = rgba.data();
    rows.width = w;
    rows.height = h;
    rows.components = 4;
    std::vector<unsigned char> png;
    ASSERT_TRUE(vitrel::encodePng(rows, png));
    work.write("alpha.png", std::string(png.begin(), png.end()));
    ChildResult result = run({"sheet", "alpha.png", "alpha-sheet.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string first;
    std::vector<Cell> cells = cellsOf(result.out, first);
    ASSERT_EQ(cells.size(), 5u);  // 20x10, 10x5, 5x2, 2x1, 1x1
    EXPECT_EQ(cells[0].label, "L0 20x10");
    EXPECT_EQ(cells[4].label, "L4 1x1");
    loadSheet("alpha-sheet.png");
    const Cell& top = cells[0];
    EXPECT_EQ(pixel(top.x, top.y), (Rgb{204, 204, 204}));
    EXPECT_EQ(pixel(top.x + 8, top.y), (Rgb{140, 140, 140}));
    EXPECT_EQ(pixel(top.x + 8, top.y + 8), (Rgb{204, 204, 204}));
    // On a dark square: (255 * 128 + 140 * 127) / 255 and (140 * 127) / 255, rounded.
    EXPECT_EQ(pixel(top.x + 17, top.y + 9), (Rgb{198, 70, 70}));
}

// A sheet wider than its limit is drawn shrunk by a power of two; the labels keep the sizes.
TEST_F(SheetTest, ShrinksToStayWithinItsLimit)
{
    std::vector<unsigned char> grey(9000, 77);
    vitrel::PixelRows rows;
    rows.pixels = grey.data();
    rows.width = 9000;
    rows.height = 1;
    rows.components = 1;
    std::vector<unsigned char> png;
    ASSERT_TRUE(vitrel::encodePng(rows, png));
    work.write("wide.png", std::string(png.begin(), png.end()));
    ChildResult result = run({"sheet", "wide.png", "wide-sheet.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string first;
    std::vector<Cell> cells = cellsOf(result.out, first);
    ASSERT_EQ(cells.size(), 14u);  // 9000 halved down to 1
    EXPECT_EQ(cells[0].label, "L0 9000x1");
    loadSheet("wide-sheet.png");
    EXPECT_LE(sheet->getWidth(), 8192);
    EXPECT_EQ(first, "wide-sheet.png: " + std::to_string(sheet->getWidth()) + "x" +
                         std::to_string(sheet->getHeight()) + ", shrink 4");
    // Halved, the levels would still need 9000 pixels and more.
    EXPECT_EQ(cells[1].x - cells[0].x, 9000 / 4 + 14);
    EXPECT_EQ(pixel(cells[0].x + 2249, cells[0].y), (Rgb{77, 77, 77}));
}

TEST_F(SheetTest, RefusesWhatItCannotDo)
{
    // One pixel row more than 2^26 pixels of level 0 allow.
    std::vector<unsigned char> png;
    {
        std::vector<unsigned char> rows(static_cast<size_t>(65536) * 1025, 0);
        vitrel::PixelRows huge;
        huge.pixels = rows.data();
        huge.width = 65536;
        huge.height = 1025;
        huge.components = 1;
        ASSERT_TRUE(vitrel::encodePng(huge, png));
    }
    work.write("huge.png", std::string(png.begin(), png.end()));
    ChildResult huge = run({"sheet", "huge.png", "huge-sheet.png"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find("huge.png: a sheet shows at most 67108864 pixels of level 0 in all"),
              std::string::npos) << huge.err;

    ChildResult tga = run({"sheet", "a.png", "out.tga"});
    EXPECT_EQ(tga.status, 2);
    EXPECT_NE(tga.err.find("sheet writes PNG: OUT must end in .png or be -"), std::string::npos)
        << tga.err;
    ChildResult missing = run({"sheet", "no-such.png", "out.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such.png: cannot load"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
    ChildResult one = run({"sheet", "a.png"});
    EXPECT_EQ(one.status, 2);
}

} // namespace

#endif
