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
// - Entropy-coded data that cannot be read whole (a code missing from its table, a restart
//   marker out of place, a scan that ends before its last block): each decoder makes up the
//   blocks it could not read in its own way, libjpeg without detail, stb_image reading on.
//   Only files whose scans decode whole (support/JpegScans.h) have their pixels compared,
//   and so, for now, no progressive file does; the others are compared by shape.
#include "support/Differential.h"
#include "support/JpegScans.h"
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
    agreement.sizesOnly = !scansDecodeWhole(bytes, size);
    requireAgreement("JPEG", ours, theirs, agreement);
    return 0;
}
