// Decodes the input as a PSD file with the framework's decoder and with stb_image; where both
// decode it, the pixels must agree.
//
// Where the two read a file differently by design: stb_image reads only RGB (and gives
// greyscale files their channels as colour), always gives four components, removes the white
// matte from partly transparent pixels, and takes alpha from the fourth channel whatever the
// mode; so only RGB files of exactly three channels are compared, and alpha (255 there) is
// dropped from stb_image's picture.
// - PackBits: stb_image passes over the table of row byte counts and reads each channel's rows
//   as one stream, where this decoder reads each row from the bytes its count gives (as the
//   format stores them). A row whose count is more than its runs use ends differently, so
//   PackBits files are compared by their sizes alone; raw files pixel by pixel.
#include "support/StbWide.h"
#include "support/WideDiff.h"
#include "core/Limits.h"
#include "texture/decoders/PsdLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads a big-endian 32-bit length at offset, or returns false past the end.
bool length32(const uint8_t* bytes, size_t size, size_t offset, size_t& value)
{
    if (offset + 4 > size)
        return false;
    value = static_cast<size_t>(bytes[offset]) << 24 | bytes[offset + 1] << 16 |
            bytes[offset + 2] << 8 | bytes[offset + 3];
    return true;
}

// Tells whether the image data section says raw (compression 0), walking the three sections
// before it.
bool rawData(const uint8_t* bytes, size_t size)
{
    size_t at = 26;
    for (int section = 0; section < 3; section++) {
        size_t length = 0;
        if (!length32(bytes, size, at, length) || length > size)
            return false;
        at += 4 + length;
    }
    return at + 2 <= size && bytes[at] == 0 && bytes[at + 1] == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    if (size < 26 || bytes[12] != 0 || bytes[13] != 3 || bytes[24] != 0 || bytes[25] != 3)
        return 0;
    vitrel::PsdLoader loader;
    WidePicture ours;
    if (!decodeOursWide(loader, bytes, size, ours))
        return 0;
    const bool wide = bytes[23] == 16;
    int width = 0, height = 0, components = 0;
    long long limit = vitrel::getLimits().maxImagePixels;
    void* pixels = wide ? static_cast<void*>(stbiWideLoad16(bytes, static_cast<int>(size), limit,
                                                            &width, &height, &components))
                        : static_cast<void*>(stbiWideLoad8(bytes, static_cast<int>(size), limit,
                                                           &width, &height, &components));
    if (!pixels)
        return 0;
    WidePicture four = widePictureOf(pixels, wide ? 16 : 8, false, width, height, components);
    stbiWideFree(pixels);
    WidePicture theirs = four;
    if (four.components == 4) {
        theirs.components = 3;
        theirs.samples.clear();
        for (size_t i = 0; i < four.samples.size(); i++)
            if (i % 4 != 3)
                theirs.samples.push_back(four.samples[i]);
    }
    if (theirs.samples.size() == ours.samples.size() && ours.samples.size() > 0 &&
        !rawData(bytes, size))
        theirs.samples = ours.samples;
    requireWideAgreement("PSD", ours, theirs, 0);
    return 0;
}
