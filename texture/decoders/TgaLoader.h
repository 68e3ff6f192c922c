#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes Truevision TGA files into 3- or 4-component images: colour-mapped, true-colour and
// greyscale images, uncompressed or run-length encoded, of 8, 15, 16, 24 and 32 bits per
// pixel, with the origin in any corner. Holds no state.
class TgaLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("TGA, 8-bit colour map, RLE"), or
    // null with the reason in lastError() when the bytes are not a decodable TGA image.
    // Reads from the cursor at 0 and leaves it after the last byte consumed; neither keeps
    // nor deletes data.
    Texture* load(Data& data) override;

    // As load, from data that the caller gives up: uncompressed 24 and 32-bit pixels stored
    // bottom row first are converted where they lie and data's block becomes the image's
    // (TextureLoader::loadConsuming).
    Texture* loadConsuming(Data& data) override;
};

// The size of a TGA file's header, the first bytes of every file.
const int tgaHeaderSize = 18;

// Fills the tgaHeaderSize bytes at header for an uncompressed image with no image ID and no
// colour map, stored bottom row first: greyscale (image type 3) for a depth of 8 bits, true
// colour (image type 2) for 15, 16, 24 or 32, the 32-bit form declaring 8 alpha bits. Each
// side is stored in 16 bits: callers keep width and height within 0 to 65535.
void fillTgaHeader(unsigned char* header, int width, int height, int depth);

} // namespace vitrel
