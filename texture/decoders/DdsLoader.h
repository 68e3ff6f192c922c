#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes DDS files into images.
class DdsLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // DDS image.
    Texture* load(Data& data) override;
};

} // namespace vitrel
