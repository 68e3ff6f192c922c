#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes BMP files into images.
class BmpLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // BMP image.
    Texture* load(Data& data) override;
};

} // namespace vitrel
