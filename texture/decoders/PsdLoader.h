#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/Raster.h"

namespace vitrel {

// Decodes Photoshop files (.psd) into pictures of their merged image: RGB, greyscale and CMYK
// (as RGB), 8 or 16 bits a channel, raw or PackBits-compressed, with alpha where the file
// has a channel for it; row 0 is the file's last row, the bottom of the picture. Holds no
// state.
class PsdLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("PSD, RGB, 8-bit, RLE"), or null
    // with the reason in lastError() when the bytes are not a decodable PSD file. Reads from
    // the cursor at 0 and leaves it after the last byte consumed; neither keeps nor deletes
    // data.
    Texture* load(Data& data) override;
};

// Decodes the PSD file in data into picture (1 to 4 components of 8 or 16 bits, one layer)
// and sets description; false, with the reason in lastError(), when it is refused.
bool decodePsd(Data& data, Raster& picture, std::string& description);

} // namespace vitrel
