#include "support/WideSamples.h"

#include <cstring>

namespace vitrel {
namespace test {

std::vector<double> samplesOf(const Texture& image, int layer)
{
    std::vector<double> out;
    const unsigned char* p = image.pixels(0, layer);
    if (!p)
        return out;
    size_t count = static_cast<size_t>(image.getWidth()) * image.getHeight() * image.getNumComponents();
    for (size_t i = 0; i < count; i++) {
        switch (image.getChannelType()) {
        case ChannelType::u16: {
            unsigned short v;
            std::memcpy(&v, p + 2 * i, 2);
            out.push_back(v);
            break;
        }
        case ChannelType::f32: {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            out.push_back(v);
            break;
        }
        default:
            out.push_back(p[i]);
        }
    }
    return out;
}

int smallSample(int x, int y, int c)
{
    const int values[4] = {60 * x + 15, 100 * y + 20, 255 - 50 * x - 30 * y, 255 - 40 * x - 60 * y};
    return values[c];
}

int wideSample(int x, int y, int c)
{
    const int values[3] = {16 * x, 40 + 100 * y, 200};
    return values[c];
}

std::vector<double> expectedRows(int width, int height, int components, int (*sample)(int, int, int))
{
    std::vector<double> out;
    for (int row = 0; row < height; row++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < components; c++)
                out.push_back(sample(x, height - 1 - row, c));
    return out;
}

} // namespace test
} // namespace vitrel
