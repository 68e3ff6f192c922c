// The TGA half of the image writer (texture/ImageWriter.h): uncompressed grey and true colour.
#include "texture/ImageWriter.h"

#include "core/Error.h"

#include <cstddef>

namespace vitrel {

namespace {

const int maxSide = 65535;  // the header holds each side in 16 bits
const std::size_t headerSize = 18;

void putShort(unsigned char* at, int value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void fillHeader(unsigned char* header, int width, int height, int components)
{
    header[2] = components <= 2 ? 3 : 2;                       // image type: grey or colour
    putShort(header + 12, width);                              // width
    putShort(header + 14, height);                             // height
    header[16] = static_cast<unsigned char>(components * 8);   // pixel depth
    header[17] = components % 2 == 0 ? 8 : 0;                  // alpha bits; origin bottom left
}

// Copies one row as TGA stores it: grey (and alpha) as given, colour as blue, green, red
// (and alpha).
void storeRow(unsigned char* to, const unsigned char* from, std::size_t rowBytes, int components)
{
    if (components <= 2) {
        for (std::size_t i = 0; i < rowBytes; i++)
            to[i] = from[i];
        return;
    }
    for (std::size_t i = 0; i < rowBytes; i += static_cast<std::size_t>(components)) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
        if (components == 4)
            to[i + 3] = from[i + 3];
    }
}

} // namespace

bool fitsTga(int width, int height)
{
    return width >= 0 && height >= 0 && width <= maxSide && height <= maxSide;
}

bool encodeTga(const PixelRows& rows, std::vector<unsigned char>& file)
{
    file.clear();
    const int width = rows.width;
    const int height = rows.height;
    const int components = rows.components;
    if (rows.bitsPerChannel != 8) {
        setError("TGA: channels of %d bits cannot be written", rows.bitsPerChannel);
        return false;
    }
    if (!rows.pixels || width < 1 || height < 1 || components < 1 || components > 4 ||
        !fitsTga(width, height)) {
        setError("TGA: no image of %d x %d pixels of %d components can be written",
                 width, height, components);
        return false;
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    const std::size_t size = headerSize + rowBytes * static_cast<std::size_t>(height);
    file.assign(size, 0);
    fillHeader(file.data(), width, height, components);

    // Rows go bottom first.
    unsigned char* row = file.data() + headerSize;
    for (int y = 0; y < height; y++, row += rowBytes) {
        const int from = rows.order == RowOrder::bottomFirst ? y : height - 1 - y;
        storeRow(row, rows.pixels + rowBytes * static_cast<std::size_t>(from), rowBytes,
                 components);
    }
    return true;
}

} // namespace vitrel
