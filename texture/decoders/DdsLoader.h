#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes DDS files into images.
class DdsLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // DDS image.
    Texture* load(Data& data) override;

    // Reads a DDS cube-map file: true with a new image (owned by the caller) in each slot of
    // a face the file stores, in the order +X, -X, +Y, -Y, +Z, -Z, and null in the others;
    // false, leaving the slots untouched, for anything else.
    bool loadCubemap(Data& data, Texture* faces[6]);
};

} // namespace vitrel
