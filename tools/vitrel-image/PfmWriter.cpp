#include "PfmWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vitrel {
namespace tools {

bool encodePfm(const float* values, int width, int height, int channels,
               std::vector<unsigned char>& file)
{
    file.clear();
    if (!values || width < 1 || height < 1 || (channels != 1 && channels != 3))
        return false;
    char header[64];
    int length = std::snprintf(header, sizeof header, "%s\n%d %d\n-1.0\n",
                               channels == 3 ? "PF" : "Pf", width, height);
    file.assign(header, header + length);
    const size_t rowValues = static_cast<size_t>(width) * channels;
    file.reserve(file.size() + rowValues * height * 4);
    for (int y = height - 1; y >= 0; y--) {
        const float* row = values + rowValues * y;
        for (size_t i = 0; i < rowValues; i++) {
            unsigned int bits;
            std::memcpy(&bits, &row[i], 4);
            for (int b = 0; b < 4; b++)
                file.push_back(static_cast<unsigned char>(bits >> (8 * b)));
        }
    }
    return true;
}

} // namespace tools
} // namespace vitrel
