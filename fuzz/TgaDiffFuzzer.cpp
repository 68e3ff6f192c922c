// Decodes the input as a TGA file with the framework's decoder and with stb_image; where both
// decode it, the pictures must agree (fuzz/support/Differential.h). A disagreement aborts.
//
// Where the two read a file differently by design, the comparison follows these rules:
// - 8-bit greyscale comes out as colour here, grey there; 16-bit greyscale as grey and alpha in
//   four components here, in two there (componentsAgree).
// - 15 and 16-bit pixels and colour-map entries: five-bit channels are widened by replicating
//   their high bits here, by v * 255 / 31 there; the two differ by at most one level.
// - Colour-map indices past the stored entries are opaque black here and the first entry there:
//   in a file whose map is shorter than its indices reach, pixels opaque black here are not
//   compared.
// - A colour map whose first entry index is not 0: here index i is stored entry i - first, as
//   the format says; stb_image skips that many bytes instead. Only the shapes are compared.
// - A colour map in a file of another type than colour-mapped: stb_image takes the map's
//   presence for a colour-mapped image and reads the pixels as indices, where the format (and
//   this decoder) reads colours after skipping the map. Such files are not compared.
// - The right-to-left bit (descriptor bit 4): stb_image ignores it, so its picture is mirrored
//   before comparing.
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/TgaLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::TgaLoader loader;
    Picture ours;
    Picture theirs;
    if (!decodeBoth(loader, fuzzStbLoadTga, bytes, size, ours, theirs))
        return 0;

    const unsigned mapType = readLe(bytes, size, 1, 1);
    const unsigned type = readLe(bytes, size, 2, 1) & ~8u;
    const unsigned mapFirst = readLe(bytes, size, 3, 2);
    const unsigned mapLength = readLe(bytes, size, 5, 2);
    const unsigned entryBits = readLe(bytes, size, 7, 1);
    const unsigned depth = readLe(bytes, size, 16, 1);
    const unsigned descriptor = readLe(bytes, size, 17, 1);
    const bool indexed = mapType == 1 && type == 1;
    if (mapType == 1 && type != 1)
        return 0;

    Agreement agreement;
    if (depth == 15 || depth == 16 || (indexed && (entryBits == 15 || entryBits == 16)))
        agreement.tolerance = 1;
    if (indexed && mapLength < (depth == 8 ? 256u : 65536u))
        agreement.skipOurBlack = true;
    if (indexed && mapFirst != 0)
        agreement.sizesOnly = true;

    if (descriptor & 0x10) {
        long pixel = -1;
        const char* what = findDisagreement(ours, mirrored(theirs), agreement, pixel);
        if (what)
            reportDisagreement("TGA, right to left", ours, mirrored(theirs), what, pixel);
        return 0;
    }
    requireAgreement("TGA", ours, theirs, agreement);
    return 0;
}
