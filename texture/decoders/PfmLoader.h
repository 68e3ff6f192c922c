#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/Raster.h"

namespace vitrel {

// Decodes Portable Float Map files (.pfm) into float pictures: "PF" colour (3 components)
// and "Pf" grey (1), either byte order; row 0 is the file's first row, the bottom of the
// picture. Holds no state.
class PfmLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, described ("PFM, colour, little-endian"), or
    // null with the reason in lastError() when the bytes are not a decodable PFM file. Reads
    // from the cursor at 0 and leaves it after the last byte consumed; neither keeps nor
    // deletes data.
    Texture* load(Data& data) override;
};

// Decodes the PFM file in data into picture (float, one layer) and sets description; false,
// with the reason in lastError(), when it is refused.
bool decodePfm(Data& data, Raster& picture, std::string& description);

} // namespace vitrel
