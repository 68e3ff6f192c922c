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
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/JpegLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int sampleTolerance = 48;
constexpr double meanTolerance = 3.0;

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
    requireAgreement("JPEG", ours, theirs, agreement);
    return 0;
}
