#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/Raster.h"

namespace vitrel {

// Decodes Radiance RGBE files (.hdr) into float red-green-blue pictures: flat and run-length
// scanlines, in any of the eight orientations the resolution line allows; row 0 is the bottom
// of the picture as the orientation places it (upright). Holds no state.
class HdrLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("HDR, RLE"), or null with the
    // reason in lastError() when the bytes are not a decodable HDR file. Reads from the cursor
    // at 0 and leaves it after the last byte consumed; neither keeps nor deletes data.
    Texture* load(Data& data) override;
};

// Decodes the HDR file in data into picture (3 float components, one layer) and sets
// description; false, with the reason in lastError(), when it is refused.
bool decodeHdr(Data& data, Raster& picture, std::string& description);

} // namespace vitrel
