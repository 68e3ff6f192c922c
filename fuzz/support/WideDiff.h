#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {

class TextureLoader;

namespace fuzz {

// A decoded picture as the differential targets of HDR, PNM, GIF and PSD compare it: every
// channel as a double (0 to 255, 0 to 65535 or the float), top row first.
struct WidePicture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<double> samples;
    std::string description;   // ours only: what the decoder found
};

// Decodes the input with the framework's decoder from a block of exactly its size; false
// when it refuses it.
bool decodeOursWide(TextureLoader& loader, const std::uint8_t* bytes, std::size_t size,
                    WidePicture& ours);

// stb_image's pixels (top row first) as a picture, of 8-bit, 16-bit or float channels.
WidePicture widePictureOf(const void* pixels, int bitsPerChannel, bool floats, int width,
                          int height, int components);

// Requires the two pictures to agree: the same sizes and component counts, and every sample
// within tolerance; otherwise prints what differs and where on standard error, naming the
// format, and aborts.
void requireWideAgreement(const char* format, const WidePicture& ours, const WidePicture& theirs,
                          double tolerance);

} // namespace fuzz
} // namespace vitrel
