#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vitrel {

class Texture;
class TextureLoader;

namespace fuzz {

// One decoded picture in the form both decoders' results are compared in: top row first,
// four 8-bit samples a pixel (red, green, blue, alpha), with the component count its decoder
// gave.
struct Picture {
    int width = 0;
    int height = 0;
    int components = 0;              // as the decoder gave them: 1 grey, 2 grey and alpha, 3, 4
    std::vector<std::uint8_t> rgba;  // width * height pixels
};

// The framework's image as a Picture: its rows turned (row 0 is the bottom row), grey widened,
// wider channels rounded to 8 bits. False when the image is not an uncompressed picture of 1 to
// 4 components.
bool pictureOf(const Texture& texture, Picture& picture);

// stb_image's result as a Picture (its rows are top first already).
Picture pictureOf(const std::uint8_t* pixels, int width, int height, int components);

// How the two pictures of one input must agree: sizes always exactly; component counts and
// samples as these fields allow. Each target sets them by its format's documented rules.
struct Agreement {
    // The largest difference allowed between two samples.
    int tolerance = 0;
    // The largest mean difference over all compared samples; negative for no such bound.
    double meanTolerance = -1;
    // The alpha samples and whether each side has alpha at all are not compared.
    bool ignoreAlpha = false;
    // Pixels that the framework shows as opaque black are not compared (the second opinion
    // makes up its own colour for them, as for palette indices past a short palette).
    bool skipOurBlack = false;
    // No pixel is compared at all, only the sizes and component counts.
    bool sizesOnly = false;
    // The pixels of this column (from the left) are not compared; -1 for none.
    int skipColumn = -1;
    // The pixels marked here (top row first, width * height of them) are not compared; empty
    // for none.
    std::vector<bool> skipPixels;
    // stb_image's picture may carry alpha where the framework's has none; the samples are
    // still compared (the framework's are opaque).
    bool theirAlphaAdded = false;
};

// Tells whether two component counts say the same thing: equal, or ours the widened form of a
// grey one (3 for grey, 4 for grey and alpha), or, when alpha is ignored, the same colour with
// or without alpha; when their alpha is added, theirs may have alpha where ours has none.
bool componentsAgree(int ours, int theirs, bool ignoreAlpha, bool theirAlphaAdded = false);

// Compares the framework's picture with stb_image's as the agreement allows; returns null
// when they agree, else what differs ("sizes", "component counts", "pixels", or the mean
// difference), setting pixel to the first pixel that differs (-1 for none in particular).
const char* findDisagreement(const Picture& ours, const Picture& theirs,
                             const Agreement& agreement, long& pixel);

// A disagreement is a finding: prints the format, what differs, both pictures' shapes and the
// first pixel that differs on standard error, and aborts.
[[noreturn]] void reportDisagreement(const char* format, const Picture& ours,
                                     const Picture& theirs, const char* what, long pixel);

// Returns the picture with its columns in the opposite order.
Picture mirrored(const Picture& picture);

// One format's stb_image build (StbImage.h).
using StbLoad = unsigned char* (*)(const unsigned char* bytes, int length, long long maxPixels,
                                   int* width, int* height, int* components);

// Decodes the input with the framework's decoder (from a block of its own, as the lookup hands
// a file over) and with stb_image, within the framework's pixel limit. Returns false when
// either refuses it; otherwise fills both pictures.
bool decodeBoth(TextureLoader& loader, StbLoad stb, const std::uint8_t* bytes, std::size_t size,
                Picture& ours, Picture& theirs);

// Decodes the input with the framework's decoder alone, as decodeBoth does; false when it
// refuses the input.
bool decodeOurs(TextureLoader& loader, const std::uint8_t* bytes, std::size_t size, Picture& ours);

// Decodes the input with stb_image alone, as decodeBoth does; false when it refuses the input.
bool decodeTheirs(StbLoad stb, const std::uint8_t* bytes, std::size_t size, Picture& theirs);

// Requires the two pictures to agree as the agreement allows, reporting a finding otherwise.
void requireAgreement(const char* format, const Picture& ours, const Picture& theirs,
                      const Agreement& agreement);

// Reads a little-endian or a big-endian unsigned field of the input, 0 past its end.
std::uint32_t readLe(const std::uint8_t* bytes, std::size_t size, std::size_t at, int count);
std::uint32_t readBe(const std::uint8_t* bytes, std::size_t size, std::size_t at, int count);

} // namespace fuzz
} // namespace vitrel
