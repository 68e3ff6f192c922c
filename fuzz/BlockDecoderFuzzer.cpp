// Decodes the input as one level of blocks: the first byte picks the format, the next two the
// width and height in texels (0 to 64), the rest are the blocks.
#include "texture/decoders/BlockDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 3)
        return 0;
    auto format = static_cast<vitrel::BlockFormat>(bytes[0] % 10);
    int width = bytes[1] % 65;
    int height = bytes[2] % 65;
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    vitrel::decodeBlocks(format, bytes + 3, size - 3, width, height, rgba.data());
    return 0;
}
