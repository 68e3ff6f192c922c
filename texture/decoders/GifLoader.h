#pragma once

#include "texture/TextureLoader.h"
#include "texture/decoders/Raster.h"

namespace vitrel {

// Decodes GIF files (GIF87a and GIF89a) into 8-bit red-green-blue-alpha pictures of the
// logical screen: the first frame composited as the format says, or every frame as one layer
// each; row 0 is the bottom of the picture. Holds only its choice of frames, fixed at
// construction.
class GifLoader : public TextureLoader {
public:
    // Which frames a decode gives.
    enum class Frames {
        first,   // the first frame on the logical screen
        all,     // every frame as a layer, each composited over the ones before it
    };

    explicit GifLoader(Frames frames = Frames::first) : frames(frames) {}

    // Returns a new image owned by the caller, described ("GIF, 8-bit palette, interlaced"),
    // or null with the reason in lastError() when the bytes are not a decodable GIF file.
    // Reads from the cursor at 0 and leaves it after the last byte consumed; neither keeps
    // nor deletes data.
    Texture* load(Data& data) override;

private:
    Frames frames;
};

// Decodes the GIF file in data into picture (4 components of 8 bits; one layer, or with
// Frames::all a layer a frame) and sets description; false, with the reason in lastError(),
// when it is refused.
bool decodeGif(Data& data, GifLoader::Frames frames, Raster& picture, std::string& description);

} // namespace vitrel
