// Decodes the input as a BMP file with the framework's decoder and with stb_image; where both
// decode it, the pictures must agree (fuzz/support/Differential.h). A disagreement aborts.
//
// Where the two read a file differently by design, the comparison follows these rules:
// - Palettes: stb_image reads as many entries as fit between the header and the pixel data and
//   leaves the rest of its table unset, so an index past them gives it whatever its memory
//   held; here the table holds the entries the header counts, and indices past them are
//   opaque black. In a file whose palette is shorter than its indices reach, pixels opaque
//   black here are not compared; where the header counts more entries than fit before the
//   pixel data, only the shapes are compared.
// - 32-bit pixels: both keep the fourth byte as alpha and make a picture opaque whose fourth
//   bytes are all 0, so they are compared as they are.
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/BmpLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::BmpLoader loader;
    Picture ours;
    Picture theirs;
    if (!decodeBoth(loader, fuzzStbLoadBmp, bytes, size, ours, theirs))
        return 0;

    const long long pixelOffset = readLe(bytes, size, 10, 4);
    const long long headerSize = readLe(bytes, size, 14, 4);
    const bool core = headerSize == 12;
    const unsigned bits = readLe(bytes, size, core ? 24 : 28, 2);
    Agreement agreement;
    if (bits <= 8) {
        const long long full = 1LL << bits;
        const long long used = core ? 0 : readLe(bytes, size, 46, 4);
        const long long counted = used > 0 && used < full ? used : full;
        const long long fitting = (pixelOffset - 14 - headerSize) / (core ? 3 : 4);
        if (fitting < counted)
            agreement.sizesOnly = true;
        else if (counted < full)
            agreement.skipOurBlack = true;
    }
    requireAgreement("BMP", ours, theirs, agreement);
    return 0;
}
