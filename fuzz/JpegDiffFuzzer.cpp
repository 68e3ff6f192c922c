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
//   Coefficients that take a block's samples far past 0 to 255, as no 8-bit picture's do,
//   wrap around in libjpeg's range limit and are clamped by stb_image. Only files whose
//   scans decode whole and stay within that range (support/JpegScans.h) have their pixels
//   compared, and so, for now, no progressive file does; the others are compared by shape,
//   stb_image reading only their headers (its decoder has faults of its own on damaged
//   entropy-coded data: stb_image 2.27 reads out of bounds in stbi__jpeg_decode_block).
// - Three components whose identifiers spell R, G and B in a file that also carries a JFIF
//   marker or an Adobe marker with a transform other than 0: libjpeg follows the markers
//   (YCbCr), stb_image the identifiers (RGB). Neither is wrong; such files are compared by
//   shape.
#include "support/Differential.h"
#include "support/JpegScans.h"
#include "support/StbImage.h"
#include "texture/decoders/JpegLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int sampleTolerance = 48;
constexpr double meanTolerance = 3.0;

// Tells whether the file's frame has three components named 'R', 'G' and 'B' while a JFIF
// marker, or an Adobe marker whose transform is not 0, says its colours are YCbCr.
bool colourMarkersConflict(const uint8_t* bytes, size_t size)
{
    bool markersSayYcc = false;
    for (size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF || bytes[at + 1] == 0x00) {
            at++;
            continue;
        }
        const int marker = bytes[at + 1];
        const size_t length = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        const uint8_t* p = bytes + at + 4;
        const size_t body = length >= 2 && at + 2 + length <= size ? length - 2 : 0;
        if (marker == 0xE0 && body >= 5 && std::memcmp(p, "JFIF", 5) == 0)
            markersSayYcc = true;
        if (marker == 0xEE && body >= 12 && std::memcmp(p, "Adobe", 5) == 0 && p[11] != 0)
            markersSayYcc = true;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return markersSayYcc && body >= 15 && p[5] == 3 && p[6] == 'R' && p[9] == 'G' && p[12] == 'B';
        if (marker == 0xDA)
            return false;
        at += 2 + (length >= 2 ? length : 2);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::JpegLoader loader;
    Picture ours;
    if (!decodeOurs(loader, bytes, size, ours))
        return 0;
    Agreement agreement;
    agreement.tolerance = sampleTolerance;
    agreement.meanTolerance = meanTolerance;
    agreement.sizesOnly = !scansDecodeWhole(bytes, size) || colourMarkersConflict(bytes, size);
    Picture theirs;
    if (agreement.sizesOnly) {
        if (!fuzzStbInfoJpeg(bytes, static_cast<int>(size), &theirs.width, &theirs.height,
                             &theirs.components))
            return 0;
    } else if (!decodeTheirs(fuzzStbLoadJpeg, bytes, size, theirs)) {
        return 0;
    }
    requireAgreement("JPEG", ours, theirs, agreement);
    return 0;
}
