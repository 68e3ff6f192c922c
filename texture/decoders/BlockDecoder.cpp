// Decodes the BC1 to BC7 block-compressed formats into 8-bit RGBA.

#include "texture/decoders/BlockDecoder.h"

#include "core/Error.h"

namespace vitrel {

int blockBytes(BlockFormat format)
{
    switch (format) {
    case BlockFormat::bc1:
    case BlockFormat::bc4:
    case BlockFormat::bc4s:
        return 8;
    default:
        return 16;
    }
}

bool decodeBlocks(BlockFormat format, const unsigned char* blocks, size_t size, int width,
                  int height, unsigned char* rgba)
{
    (void)format;
    (void)blocks;
    (void)size;
    (void)width;
    (void)height;
    (void)rgba;
    setError("blocks: not decoded yet");
    return false;
}

} // namespace vitrel
