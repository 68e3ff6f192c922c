#pragma once

namespace vitrel {

class Data;
class Texture;

// The decoder interface: turns the bytes of a Data buffer into a new image. A decoder reads
// the buffer from position 0, neither keeps nor deletes it, holds no state between calls and
// prints nothing its callers rely on.
class TextureLoader {
public:
    virtual ~TextureLoader() = default;

    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // image of this decoder's format.
    virtual Texture* load(Data& data) = 0;
};

} // namespace vitrel
