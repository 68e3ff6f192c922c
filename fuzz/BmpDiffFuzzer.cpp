// Decodes the input as a BMP file with the framework's decoder and with stb_image; where both
// decode it, the pictures must agree (fuzz/support/Differential.h). A disagreement aborts.
//
// Where the two read a file differently by design, the comparison follows these rules:
// - Palettes: here the table holds the entries the header counts (0 meaning 2^bits), as far
//   as they lie before the pixel data, and indices past them are opaque black. stb_image
//   reads as many whole entries as fit between the header and the pixel data and leaves the
//   rest of its table unset, so an index past them gives it whatever its memory held. For
//   the OS/2 core header it counts four entries fewer than fit: it takes the palette to
//   start 24 bytes after the file header where the 12-byte header puts it 12 bytes after
//   (a fault of stb_image's; Windows headers are counted right). The pixels of an index past
//   either table are not compared (the indices are read from the uncompressed pixel data,
//   the only palette data stb_image reads); where stb_image's count comes out negative it
//   reads no pixel data at all, and only the shapes are compared.
// - 32-bit pixels: both keep the fourth byte as alpha and make a picture opaque whose fourth
//   bytes are all 0, so they are compared as they are.
// - Bit fields (compression 3) with an alpha mask: here, as for plain 32-bit pixels, a picture
//   whose alpha is 0 in every pixel was written without alpha and is opaque; stb_image makes
//   only uncompressed files opaque and keeps such a picture fully transparent. Where all of
//   stb_image's alpha samples are 0, the alpha is not compared (the colours are).
// - The 56-byte (V3) header with bit fields: its masks are in the header, and so they are read
//   here; stb_image passes the header's masks over and takes the 12 bytes after the header for
//   them (and no alpha mask). Such files are compared by their sizes alone, alpha aside.
// - Uncompressed 16-bit pixels with a V4 or V5 header: without compression they are 5:5:5 and
//   opaque, whatever the header's mask fields hold; stb_image puts the colour masks right but
//   keeps the header's alpha mask. Such files with an alpha mask are compared without alpha.
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/BmpLoader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using vitrel::fuzz::readLe;

// What the palette rule needs of the headers.
struct Palette {
    unsigned bits = 0;
    long long pixelOffset = 0;
    bool topDown = false;
    long long comparable = 0;  // indices below this have the same colour in both tables
    bool unread = false;       // stb_image reads no pixel data
};

// Reads the headers' palette fields as both decoders count them.
Palette readPalette(const uint8_t* bytes, size_t size)
{
    Palette palette;
    palette.pixelOffset = readLe(bytes, size, 10, 4);
    const long long headerSize = readLe(bytes, size, 14, 4);
    const bool core = headerSize == 12;
    palette.bits = readLe(bytes, size, core ? 24 : 28, 2);
    palette.topDown = !core && static_cast<std::int32_t>(readLe(bytes, size, 22, 4)) < 0;
    if (palette.bits > 8)
        return palette;
    const long long full = 1LL << palette.bits;
    const long long used = core ? 0 : readLe(bytes, size, 46, 4);
    const long long counted = used > 0 && used < full ? used : full;
    // stb_image's count as it works it out: the offset a signed 32-bit field, the core
    // header's division rounding towards 0, the others' a shift rounding down.
    const long long offset = static_cast<std::int32_t>(palette.pixelOffset);
    const long long bytesBefore = offset - 14 - headerSize;
    const long long shifted = bytesBefore >= 0 ? bytesBefore / 4 : (bytesBefore - 3) / 4;
    const long long stbEntries = core ? (offset - 14 - 24) / 3 : shifted;
    palette.unread = stbEntries < 0;
    palette.comparable = std::min(counted, stbEntries);
    return palette;
}

// Returns the palette index of pixel x of row (as stored, first row first) of the
// uncompressed pixel data; 0 past the input, as stb_image reads it.
unsigned indexAt(const uint8_t* bytes, size_t size, const Palette& palette, long long stride,
                 long long row, long long x)
{
    const long long bit = x * palette.bits;
    const long long at = palette.pixelOffset + row * stride + bit / 8;
    if (at < 0 || static_cast<unsigned long long>(at) >= size)
        return 0;
    const unsigned shift = 8 - palette.bits - static_cast<unsigned>(bit % 8);
    return (bytes[at] >> shift) & ((1u << palette.bits) - 1);
}

// Marks the pixels whose index lies past what both tables hold alike.
std::vector<bool> pixelsPastTables(const uint8_t* bytes, size_t size, const Palette& palette,
                                   int width, int height)
{
    std::vector<bool> skip(static_cast<std::size_t>(width) * height, false);
    const long long stride = (static_cast<long long>(width) * palette.bits + 31) / 32 * 4;
    for (int row = 0; row < height; row++) {
        const int y = palette.topDown ? row : height - 1 - row;
        for (int x = 0; x < width; x++)
            skip[static_cast<std::size_t>(y) * width + x] =
                indexAt(bytes, size, palette, stride, row, x) >= palette.comparable;
    }
    return skip;
}

// Tells whether the picture has alpha and it is 0 in every pixel.
bool allTransparent(const vitrel::fuzz::Picture& picture)
{
    if (picture.components != 4)
        return false;
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::BmpLoader loader;
    Picture ours;
    Picture theirs;
    if (!decodeBoth(loader, fuzzStbLoadBmp, bytes, size, ours, theirs))
        return 0;

    const Palette palette = readPalette(bytes, size);
    const long long headerSize = readLe(bytes, size, 14, 4);
    const unsigned compression = headerSize == 12 ? 0 : readLe(bytes, size, 30, 4);
    Agreement agreement;
    if (compression == 3 && headerSize == 56) {
        agreement.sizesOnly = true;
        agreement.ignoreAlpha = true;
    }
    const unsigned bits = headerSize == 12 ? 0 : readLe(bytes, size, 28, 2);
    if (compression == 0 && bits == 16 && headerSize >= 108 && readLe(bytes, size, 66, 4) != 0)
        agreement.ignoreAlpha = true;
    if (compression == 3 && allTransparent(theirs))
        agreement.ignoreAlpha = true;
    if (palette.bits <= 8 && palette.unread)
        agreement.sizesOnly = true;
    else if (palette.bits <= 8 && palette.comparable < (1LL << palette.bits) &&
             ours.width == theirs.width && ours.height == theirs.height)
        agreement.skipPixels = pixelsPastTables(bytes, size, palette, ours.width, ours.height);
    requireAgreement("BMP", ours, theirs, agreement);
    return 0;
}
