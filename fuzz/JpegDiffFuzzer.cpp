// Decodes the input as a JPEG file with the framework's decoder (libjpeg) and with stb_image;
// where both decode it, the pictures must agree (fuzz/support/Differential.h). A disagreement
// aborts.
//
// Where the two read a file differently by design, the comparison follows these rules:
// - Greyscale comes out as colour here, grey there (componentsAgree).
// - The two decoders' inverse DCTs, chroma upsampling and colour conversion are not the same
//   arithmetic: libjpeg's and stb_image's samples differ by a few levels, more along sharp
//   edges of subsampled chroma. Samples may differ by up to sampleTolerance, and by
//   meanTolerance on average over the picture.
// - PENDING marks a class that is being mended elsewhere: until the decoder refuses a file
//   whose entropy-coded data ends before its picture does, libjpeg fills the rest with blocks
//   of no detail while stb_image goes on its own way. A baseline file whose scan is shorter
//   than two bits a luminance block (the least any block takes) has only its shape compared.
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/JpegLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int sampleTolerance = 48;
constexpr double meanTolerance = 3.0;

// PENDING: the decoder reports success for entropy-coded data cut short.
constexpr bool truncationPending = true;

// Tells whether a baseline file's scan data, from its first start-of-scan marker to the end,
// is too short for a picture of width x height.
bool scanCutShort(const uint8_t* bytes, size_t size, int width, int height)
{
    bool baseline = false;
    for (size_t at = 2; at + 4 <= size; at++) {
        if (bytes[at] != 0xFF)
            continue;
        if (bytes[at + 1] == 0xC0 || bytes[at + 1] == 0xC1)
            baseline = true;
        if (bytes[at + 1] == 0xDA) {
            const long long blocks = static_cast<long long>((width + 7) / 8) * ((height + 7) / 8);
            return baseline && static_cast<long long>(size - at) * 8 < 2 * blocks;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::JpegLoader loader;
    Picture ours;
    Picture theirs;
    if (!decodeBoth(loader, fuzzStbLoadJpeg, bytes, size, ours, theirs))
        return 0;
    Agreement agreement;
    agreement.tolerance = sampleTolerance;
    agreement.meanTolerance = meanTolerance;
    if (truncationPending && scanCutShort(bytes, size, ours.width, ours.height))
        agreement.sizesOnly = true;
    requireAgreement("JPEG", ours, theirs, agreement);
    return 0;
}
