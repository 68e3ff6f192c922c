#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes PNG files into images.
class PngLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // PNG image.
    Texture* load(Data& data) override;
};

} // namespace vitrel
