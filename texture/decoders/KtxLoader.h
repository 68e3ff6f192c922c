#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes KTX 1.1 files (Khronos' texture container, `.ktx`): uncompressed texels of 8-bit,
// 16-bit, half-float and float channels, 1 to 4 components, with every level, array slice,
// cube face and depth slice the file stores, as one image (Texture.h); BC1 to BC7 blocks of a
// single 2D image as a CompressedTexture with its levels. Every refusal leaves its reason in
// lastError(); every image carries a description ("KTX, half-float RGBA, 3 levels"). Holds
// no state.
class KtxLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a KTX 1.1 file
    // this decoder reads.
    Texture* load(Data& data) override;
};

} // namespace vitrel
