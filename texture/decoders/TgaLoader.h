#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/PixelRows.h"

namespace vitrel {

// Decodes Truevision TGA files into 3- or 4-component images: colour-mapped, true-colour and
// greyscale images, uncompressed or run-length encoded, of 8, 15, 16, 24 and 32 bits per
// pixel, with either origin. Holds no state.
class TgaLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // TGA image. Reads from the cursor at 0 and leaves it after the last byte consumed;
    // neither keeps nor deletes data.
    Texture* load(Data& data) override;

private:
    // The layout routines, one per pixel size and encoding. Each fills every row of image
    // from the cursor on (the first stored row is the top one when topLeft is set) and
    // returns false when the data runs out. The 8-bit ones look pixels up in palette.
    static bool loadRaw8(Data& data, Texture& image, const PackedPixel* palette, bool topLeft);
    static bool loadRaw16(Data& data, Texture& image, bool topLeft);
    static bool loadRaw24(Data& data, Texture& image, bool topLeft);
    static bool loadRaw32(Data& data, Texture& image, bool topLeft);
    static bool loadRle8(Data& data, Texture& image, const PackedPixel* palette, bool topLeft);
    static bool loadRle16(Data& data, Texture& image, bool topLeft);
    static bool loadRle24(Data& data, Texture& image, bool topLeft);
    static bool loadRle32(Data& data, Texture& image, bool topLeft);
};

} // namespace vitrel
