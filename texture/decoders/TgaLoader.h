#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes TGA files into images.
class TgaLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // TGA image.
    Texture* load(Data& data) override;
};

} // namespace vitrel
