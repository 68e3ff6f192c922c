#include "TgaWriter.h"

#include <cstdio>
#include <vector>

namespace vitrel {
namespace tools {

namespace {

const int maxSide = 65535;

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

bool writeTga(const char* path, const unsigned char* pixels, int width, int height,
              int components)
{
    if (!fitsTga(width, height) || (components != 1 && components != 3 && components != 4))
        return false;
    if (!pixels && width > 0 && height > 0)
        return false;

    unsigned char header[18] = {};
    header[2] = components == 1 ? 3 : 2;                       // image type
    putShort(header + 12, width);                              // width
    putShort(header + 14, height);                             // height
    header[16] = static_cast<unsigned char>(components * 8);   // pixel depth
    header[17] = components == 4 ? 8 : 0;                      // alpha bits; origin bottom left

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(header, sizeof header, 1, file) == 1;

    // Rows go bottom first, pixels as blue, green, red (and alpha).
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    std::vector<unsigned char> row(rowBytes);
    for (int y = height - 1; ok && y >= 0; y--) {
        const unsigned char* source = pixels + rowBytes * static_cast<size_t>(y);
        for (size_t i = 0; i < rowBytes; i += static_cast<size_t>(components)) {
            if (components == 1) {
                row[i] = source[i];
                continue;
            }
            row[i] = source[i + 2];
            row[i + 1] = source[i + 1];
            row[i + 2] = source[i];
            if (components == 4)
                row[i + 3] = source[i + 3];
        }
        ok = rowBytes == 0 || std::fwrite(row.data(), rowBytes, 1, file) == 1;
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path);
    return ok;
}

} // namespace tools
} // namespace vitrel
