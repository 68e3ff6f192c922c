#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes DirectDraw Surface files, with or without the DX10 extension header: block data (BC1
// to BC7, under their DXT, ATI and BC four-character codes or their DXGI formats) becomes a
// CompressedTexture that holds every stored mipmap level unchanged; uncompressed 8-bit data a
// Texture of its top level in red, green, blue (and alpha) order, row 0 the top row; float,
// half-float and 16-bit data, arrays, cube-map arrays and volumes a Texture of those channels
// holding every layer and level. Every refusal
// leaves its reason in lastError(); every image carries a description ("DDS, DXT5, 9 levels",
// "DDS, 32-bit BGRA"). Holds no state.
class DdsLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // DDS image. For a cube map, the first stored face.
    Texture* load(Data& data) override;

    // As load, from data that the caller gives up: an uncompressed image whose pixels are no
    // larger than stored is converted where it lies and data's block becomes its pixel memory
    // (TextureLoader::loadConsuming).
    Texture* loadConsuming(Data& data) override;

    // Reads a cube-map file: returns true and fills all six entries, in the order +X, -X, +Y,
    // -Y, +Z, -Z, with a new image owned by the caller for each stored face and null for each
    // face the file does not store; returns false and leaves the entries untouched when the
    // bytes are not a DDS cube map.
    bool loadCubemap(Data& data, Texture* faces[6]);

private:
    // Decodes the DDS image in data; with consume, as loadConsuming.
    static Texture* decode(Data& data, bool consume);
};

} // namespace vitrel
