#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes DirectDraw Surface files: DXT1, DXT3 and DXT5 data become a CompressedTexture that
// holds every stored mipmap level unchanged, uncompressed 24- and 32-bit data a Texture of its
// top level in red, green, blue (and alpha) order, row 0 the top row. Every refusal leaves its
// reason in lastError(); every image carries a description ("DDS, DXT5, 9 levels"). Holds no
// state.
class DdsLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // DDS image.
    Texture* load(Data& data) override;

    // Reads a cube-map file: returns true and fills all six entries, in the order +X, -X, +Y,
    // -Y, +Z, -Z, with a new image owned by the caller for each stored face and null for each
    // face the file does not store; returns false and leaves the entries untouched when the
    // bytes are not a DDS cube map.
    bool loadCubemap(Data& data, Texture* faces[6]);

private:
    struct Header;

    // Reads the signature and the header from the start of data into header, leaving the
    // cursor after the header; false, with a reason, when the signature is not "DDS ", the file
    // ends inside the header or the picture's size is refused.
    static bool readHeader(Data& data, Header& header);

    // Reads the top level of one uncompressed image at the cursor (cube-map face number face,
    // or -1 for a plain image) and moves past its smaller levels; returns the new image (owned
    // by the caller), or null, with a reason, when its layout is refused, the file does not
    // hold its top level or it cannot be allocated.
    Texture* loadUncompressed(Data& data, const Header& header, int face);
};

} // namespace vitrel
