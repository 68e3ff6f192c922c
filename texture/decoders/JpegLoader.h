#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes JPEG files (baseline and progressive; colour, or greyscale widened to equal red,
// green and blue) into 3-component images whose row 0 is the picture's bottom row. Files
// whose colour space cannot become RGB (CMYK, YCCK and others) are refused.
class JpegLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // JPEG image or the picture has more than 2^28 pixels. Data that ends early gives the
    // rows decoded so far (the library fills the rest) or null; it is never read past.
    Texture* load(Data& data) override;
};

} // namespace vitrel
