#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/PixelRows.h"

namespace vitrel {

// Decodes Windows and OS/2 bitmap files (every information header from the 12-byte OS/2 core
// header to V5) into images: 1, 2, 4, 8, 16, 24 and 32 bits per pixel uncompressed, 8-bit and
// 4-bit run-length data, and bit fields of 16 and 32-bit pixels. 32-bit images and bit fields
// with an alpha mask have 4 components (alpha; opaque when it is 0 in every pixel), all others
// 3. Holds no state.
class BmpLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("BMP, 8-bit palette, RLE"), or
    // null with the reason in lastError() when the bytes are not a decodable BMP image.
    // Reads from the cursor at 0; neither keeps nor deletes data.
    Texture* load(Data& data) override;

    // As load, from data that the caller gives up: uncompressed 24 and 32-bit rows stored
    // bottom first are converted where they lie, compacted when padded, and data's block
    // becomes the image's (TextureLoader::loadConsuming).
    Texture* loadConsuming(Data& data) override;

private:
    // Decodes the BMP image in data; with consume, as loadConsuming.
    static Texture* decode(Data& data, bool consume);

    // The layout routines, one per stored form. Each fills the rows of image from the cursor
    // on (the first stored row is the bottom one, or the top one when topDown is set) and
    // returns false, with the reason set, when the data runs out. The palette ones look
    // pixels up in palette; loadRgba32 tells through opaque that every fourth byte was 0 and
    // the picture was made opaque.
    static bool loadMono(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
    static bool loadPal2(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
    static bool loadPal4(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
    static bool loadPal8(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
    static bool loadRgb24(Data& data, Texture& image, bool topDown);
    static bool loadRgba32(Data& data, Texture& image, bool topDown, bool& opaque);
    static bool loadRle8(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
    static bool loadRle4(Data& data, Texture& image, const PackedPixel* palette, bool topDown);
};

} // namespace vitrel
