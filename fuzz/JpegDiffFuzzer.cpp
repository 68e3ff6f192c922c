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
// - stb_image's horizontal upsampling of a component of half the width and the full height
//   weighs the last two samples of a row the wrong way round for the output's second-to-last
//   column ((3 * s[w-2] + s[w-1]) / 4 where the triangle filter, and libjpeg, take
//   (3 * s[w-1] + s[w-2]) / 4). That column is not compared in such files.
// - A component of half the width (or half the width and height) whose rows hold 2 samples or
//   fewer: libjpeg then repeats each sample instead of interpolating, stb_image interpolates.
//   Such files are compared by shape.
// - Three components whose identifiers spell R, G and B in a file that also carries a JFIF
//   marker or an Adobe marker with a transform other than 0: libjpeg follows the markers
//   (YCbCr), stb_image the identifiers (RGB). Neither is wrong; such files are compared by
//   shape.
// - An Adobe marker whose version field is 256 or more: stb_image takes the version's first
//   byte for the end of the "Adobe" text and passes the whole marker over when it is not 0,
//   where libjpeg reads the transform; such files are compared by shape.
// - Four components: libjpeg takes them for CMYK without an Adobe marker before the first
//   scan, for YCCK with one whose transform is 2 (or neither 0 nor 2), for CMYK with a
//   transform of 0, and this decoder converts both to RGB (inks inverted, as Adobe writes
//   them, after an Adobe marker). stb_image reads the last Adobe marker it meets anywhere up
//   to the end of the picture, and without one of transform 0 or 2 takes the file for YCbCr
//   with a fourth channel it ignores. Only files whose transform both read alike as 0 or 2
//   have their pixels compared; the others are compared by shape.
#include "support/Differential.h"
#include "support/JpegScans.h"
#include "support/StbImage.h"
#include "texture/decoders/JpegLoader.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace {

constexpr int sampleTolerance = 48;
constexpr double meanTolerance = 3.0;

// What the rules need of the file's markers.
struct Markers {
    bool colourConflict = false;  // components named 'R', 'G', 'B' while markers say YCbCr
    bool adobeUnread = false;     // an Adobe marker that stb_image passes over
    int halfWidthEdge = -1;       // the column stb_image upsamples wrongly, or -1
    bool narrowHalves = false;    // a half-width component of 2 samples a row or fewer
    int components = 0;           // in the frame header
};

// The Adobe transforms as each decoder reads them: -1 without an Adobe marker.
struct AdobeTransforms {
    int beforeScan = -1;  // libjpeg: the last marker before the first scan
    int last = -1;        // stb_image: the last marker of the whole file
};

// Returns where the entropy-coded data that starts at at ends: at the first marker that is
// neither a stuffed 0 nor a restart marker, or the input's end.
size_t skipEntropyCoded(const uint8_t* bytes, size_t size, size_t at)
{
    for (; at + 1 < size; at++) {
        if (bytes[at] != 0xFF)
            continue;
        const int next = bytes[at + 1];
        if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7))
            return at;
    }
    return size;
}

// Walks every marker of the file, passing over entropy-coded data, for the Adobe transforms.
AdobeTransforms readAdobeTransforms(const uint8_t* bytes, size_t size)
{
    AdobeTransforms transforms;
    bool scanned = false;
    for (size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF || bytes[at + 1] == 0x00) {
            at++;
            continue;
        }
        const int marker = bytes[at + 1];
        if (marker == 0xD9)
            break;
        const size_t length = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        const uint8_t* p = bytes + at + 4;
        const size_t body = length >= 2 && at + 2 + length <= size ? length - 2 : 0;
        if (marker == 0xEE && body >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
            if (!scanned)
                transforms.beforeScan = p[11];
            if (p[5] == 0)
                transforms.last = p[11];
        }
        at += 2 + (length >= 2 ? length : 2);
        if (marker == 0xDA) {
            scanned = true;
            at = skipEntropyCoded(bytes, size, at);
        }
    }
    return transforms;
}

// Reads the frame header at p (body bytes) into markers.
void readFrame(const uint8_t* p, size_t body, bool markersSayYcc, Markers& markers)
{
    if (body < 6)
        return;
    const int width = (p[3] << 8) | p[4];
    const int count = p[5];
    if (count < 1 || count > 4 || body < 6 + 3 * static_cast<size_t>(count))
        return;
    markers.components = count;
    markers.colourConflict =
        markersSayYcc && count == 3 && p[6] == 'R' && p[9] == 'G' && p[12] == 'B';
    int hMax = 1;
    int vMax = 1;
    for (int i = 0; i < count; i++) {
        hMax = std::max(hMax, p[7 + 3 * i] >> 4);
        vMax = std::max(vMax, p[7 + 3 * i] & 15);
    }
    for (int i = 0; i < count; i++) {
        const int h = p[7 + 3 * i] >> 4;
        const int v = p[7 + 3 * i] & 15;
        const int samples = h > 0 ? (width * h + hMax - 1) / hMax : 0;
        if (h > 0 && v == vMax && h * 2 == hMax)
            markers.halfWidthEdge = 2 * samples - 2;
        if (h > 0 && h * 2 == hMax && (v == vMax || v * 2 == vMax) && samples <= 2)
            markers.narrowHalves = true;
    }
}

// Walks the markers up to the frame header.
Markers readMarkers(const uint8_t* bytes, size_t size)
{
    Markers markers;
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
        if (marker == 0xEE && body >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
            markersSayYcc = markersSayYcc || p[11] != 0;
            markers.adobeUnread = markers.adobeUnread || p[5] != 0;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            readFrame(p, body, markersSayYcc, markers);
            return markers;
        }
        if (marker == 0xDA)
            return markers;
        at += 2 + (length >= 2 ? length : 2);
    }
    return markers;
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
    const Markers markers = readMarkers(bytes, size);
    const AdobeTransforms transforms = readAdobeTransforms(bytes, size);
    const bool inksAlike = transforms.beforeScan == transforms.last &&
                           (transforms.last == 0 || transforms.last == 2);
    agreement.sizesOnly = !scansDecodeWhole(bytes, size) || markers.colourConflict ||
                          markers.adobeUnread || markers.narrowHalves ||
                          (markers.components == 4 && !inksAlike);
    agreement.skipColumn = markers.halfWidthEdge;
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
