#pragma once

#include <vector>

namespace vitrel {

class TextureLoader;

namespace bench {

// A decoded picture in one common layout for comparing decoders: width * height pixels of
// red, green, blue, alpha (255 where the decoder gives no alpha), the top row first.
struct Picture {
    int width = 0;
    int height = 0;
    int components = 0;  // what the decoder itself produced
    std::vector<unsigned char> rgba;
};

using Bytes = std::vector<unsigned char>;

// Each decoder below decodes one whole file held in memory and frees what it made. When out
// is not null the result is also converted into *out (outside any timing). Each returns
// false when the decoder refuses the file or yields nothing.

// One of our decoders, through a Data that wraps the bytes.
bool decodeOurs(TextureLoader& loader, const Bytes& file, Picture* out);

// stb_image built from source with our flags.
bool decodeStb(const Bytes& file, Picture* out);

// stb_image's float (stbi_loadf) or 16-bit (stbi_load_16) decoding; out gets the channels
// narrowed to bytes as ours are (floats clamped to 0 to 1, 16-bit values by their high byte).
bool decodeStbWide(const Bytes& file, bool floats, Picture* out);

// SOIL, as the system library ships it.
bool decodeSoil(const Bytes& file, Picture* out);

// DevIL with the given IL file type (IL_TGA, IL_BMP, IL_PNG, IL_JPG), asked for the bottom
// row first as our images are.
bool decodeDevil(const Bytes& file, unsigned int type, Picture* out);

// libpng's classic interface read straight into one block, rows bottom first: the floor.
bool decodePngFloor(const Bytes& file, Picture* out);

// libjpeg-turbo's interface read straight into one block, rows bottom first: the floor.
bool decodeJpegFloor(const Bytes& file, Picture* out);

// Allocates size bytes, copies them from file at offset and frees them: the floor of a
// decoder whose output is bytes the file already holds. False when the file is too short.
bool copyFloor(const Bytes& file, long long offset, long long size);

} // namespace bench
} // namespace vitrel
