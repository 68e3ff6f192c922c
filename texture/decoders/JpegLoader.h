#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes JPEG files into images.
class JpegLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // JPEG image.
    Texture* load(Data& data) override;
};

} // namespace vitrel
