#include "support/DdsWriter.h"

#include <cstdint>

namespace vitrel {
namespace test {

std::string ddsFile(int width, int height, bool cubeMap, unsigned int caps2, const char* fourCC,
                    const std::string& data, int levels)
{
    std::string bytes(128, '\0');
    auto put = [&bytes](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes.replace(0, 4, "DDS ");
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0));  // caps, height, width,
                                                                     // pixel format, levels
    put(12, static_cast<uint32_t>(height));
    put(16, static_cast<uint32_t>(width));
    put(28, static_cast<uint32_t>(levels));  // mipmap count
    put(76, 32);                       // pixel format size
    put(80, fourCC ? 0x4 : 0x40);      // compressed by fourCC, or plain RGB
    if (fourCC)
        bytes.replace(84, 4, fourCC);
    put(88, fourCC ? 0 : 24);
    // A texture; complex for a cube map or a chain, with mipmaps for a chain.
    put(108, 0x1000 | (cubeMap || levels > 1 ? 0x8 : 0) | (levels > 1 ? 0x400000 : 0));
    put(112, caps2);
    return bytes + data;
}

} // namespace test
} // namespace vitrel
