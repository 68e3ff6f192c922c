#include "TgaWriter.h"

#include <cstddef>

namespace vitrel {
namespace tools {

namespace {

const int maxSide = 65535;
const std::size_t headerSize = 18;

void putShort(unsigned char* at, int value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

} // namespace

bool fitsTga(int width, int height)
{
    return width >= 0 && height >= 0 && width <= maxSide && height <= maxSide;
}

bool encodeTga(const unsigned char* pixels, int width, int height, int components,
               std::vector<unsigned char>& file)
{
    file.clear();
    if (!fitsTga(width, height) || components < 1 || components > 4)
        return false;
    if (!pixels && width > 0 && height > 0)
        return false;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    file.assign(headerSize + rowBytes * static_cast<std::size_t>(height), 0);
    unsigned char* header = file.data();
    header[2] = components <= 2 ? 3 : 2;                       // image type: grey or colour
    putShort(header + 12, width);                              // width
    putShort(header + 14, height);                             // height
    header[16] = static_cast<unsigned char>(components * 8);   // pixel depth
    header[17] = components % 2 == 0 ? 8 : 0;                  // alpha bits; origin bottom left

    // Rows go bottom first, pixels as blue, green, red (and alpha).
    unsigned char* row = file.data() + headerSize;
    for (int y = height - 1; y >= 0; y--, row += rowBytes) {
        const unsigned char* source = pixels + rowBytes * static_cast<std::size_t>(y);
        for (std::size_t i = 0; i < rowBytes; i += static_cast<std::size_t>(components)) {
            if (components <= 2) {
                // Grey, then alpha: the low byte and the high byte of 16-bit grey pixels.
                row[i] = source[i];
                if (components == 2)
                    row[i + 1] = source[i + 1];
                continue;
            }
            row[i] = source[i + 2];
            row[i + 1] = source[i + 1];
            row[i + 2] = source[i];
            if (components == 4)
                row[i + 3] = source[i + 3];
        }
    }
    return true;
}

} // namespace tools
} // namespace vitrel
