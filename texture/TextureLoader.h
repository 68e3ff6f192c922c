#pragma once

namespace vitrel {

class Data;
class Texture;

// The decoder interface: turns the bytes of a Data buffer into a new image. A decoder reads
// the buffer from position 0, neither keeps nor deletes it (except through loadConsuming),
// holds no state between calls and prints nothing its callers rely on.
class TextureLoader {
public:
    virtual ~TextureLoader() = default;

    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // image of this decoder's format.
    virtual Texture* load(Data& data) = 0;

    // Returns a new image as load does from data, which the caller gives up: a decoder whose
    // image has the layout of the file's pixels after one pass over them may convert them
    // where they lie and take data's block (Data::releaseBlock) as the image's pixel memory,
    // leaving data empty; data's bytes may be changed whether or not an image results. Only
    // a Data that owns its block is ever taken. By default, load.
    virtual Texture* loadConsuming(Data& data) { return load(data); }
};

} // namespace vitrel
