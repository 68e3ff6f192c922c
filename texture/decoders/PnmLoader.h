#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/Raster.h"

namespace vitrel {

// Decodes the Netpbm formats: PBM, PGM and PPM (.pbm .pgm .ppm .pnm), plain (ASCII) and raw
// (binary), and PAM (.pam) with the tuple types BLACKANDWHITE, GRAYSCALE and RGB and their
// _ALPHA forms, into 8-bit pictures (16-bit when the maximum value is above 255); row 0 is the
// file's last row, the bottom of the picture. Holds no state.
class PnmLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("PPM, raw, maxval 255"), or null
    // with the reason in lastError() when the bytes are not a decodable Netpbm file. Reads
    // from the cursor at 0 and leaves it after the last byte consumed; neither keeps nor
    // deletes data.
    Texture* load(Data& data) override;
};

// Decodes the Netpbm file in data into picture (1 to 4 components of 8 or 16 bits, one
// layer) and sets description; false, with the reason in lastError(), when it is refused.
bool decodePnm(Data& data, Raster& picture, std::string& description);

} // namespace vitrel
