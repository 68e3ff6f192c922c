// Decodes the input as a PNG file with the framework's decoder and with stb_image; where both
// decode it, the pictures must agree (fuzz/support/Differential.h). A disagreement aborts.
//
// Where the two read a file differently by design, the comparison follows these rules:
// - Grey and alpha comes out in four components here, in two there (componentsAgree).
// - 16-bit samples are kept at 16 bits here and rounded to 8 for the comparison, cut to
//   their high byte there: they differ by at most one level.
// - Palette indices past the PLTE entries are opaque black here (libpng's table) and whatever
//   stb_image's unset table held there: in a file whose palette is shorter than its indices
//   reach, pixels opaque black here are not compared.
// - A file may hold one tRNS chunk. Of several, libpng keeps the first it accepts and stb_image
//   the last: files with more than one are compared without alpha.
// - A tRNS chunk of no bytes in a palette file: libpng drops it as invalid, so the picture has
//   no alpha here; stb_image gives the palette alpha and leaves every entry opaque. stb_image's
//   picture may then carry alpha where this one has none; its samples are still compared.
// - A tRNS chunk whose CRC is wrong: libpng drops it, as it drops every damaged ancillary
//   chunk, and the picture has no alpha here; stb_image checks no CRC and reads it. Such
//   files are compared without alpha.
#include "support/Differential.h"
#include "support/StbImage.h"
#include "texture/decoders/PngLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

// What the rules need of the file's chunks.
struct Chunks {
    unsigned depth = 0;
    unsigned colourType = 0;
    long long paletteEntries = -1;  // -1 without a PLTE chunk
    int transparencyChunks = 0;     // tRNS chunks
    bool emptyTransparency = false; // a tRNS chunk of no bytes
    bool damagedTransparency = false;  // a tRNS chunk whose CRC is wrong or cut off
};

// Returns the CRC-32 of the PNG format (zlib's) over the bytes.
std::uint32_t crc32(const uint8_t* bytes, size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Tells whether the chunk at at, of length bytes of data, ends with the CRC of its type and
// data.
bool crcHolds(const uint8_t* bytes, size_t size, size_t at, std::uint32_t length)
{
    if (length > size - at - 8 || size - at - 8 - length < 4)
        return false;
    return crc32(bytes + at + 4, 4 + static_cast<size_t>(length)) ==
           vitrel::fuzz::readBe(bytes, size, at + 8 + length, 4);
}

// Walks the chunks from the signature on, as far as their lengths lead within the input.
Chunks readChunks(const uint8_t* bytes, size_t size)
{
    using vitrel::fuzz::readBe;
    Chunks chunks;
    chunks.depth = readBe(bytes, size, 24, 1);
    chunks.colourType = readBe(bytes, size, 25, 1);
    for (size_t at = 8; at + 8 <= size;) {
        const std::uint32_t length = readBe(bytes, size, at, 4);
        const std::uint32_t type = readBe(bytes, size, at + 4, 4);
        if (type == 0x504C5445u) {  // PLTE
            chunks.paletteEntries = length / 3;
        } else if (type == 0x74524E53u) {  // tRNS
            chunks.transparencyChunks++;
            chunks.emptyTransparency = chunks.emptyTransparency || length == 0;
            chunks.damagedTransparency =
                chunks.damagedTransparency || !crcHolds(bytes, size, at, length);
        } else if (type == 0x49454E44u) {  // IEND
            break;
        }
        if (length > size - at - 8)
            break;
        at += 12 + static_cast<size_t>(length);
    }
    return chunks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::PngLoader loader;
    Picture ours;
    Picture theirs;
    if (!decodeBoth(loader, fuzzStbLoadPng, bytes, size, ours, theirs))
        return 0;

    const Chunks chunks = readChunks(bytes, size);
    Agreement agreement;
    if (chunks.depth == 16)
        agreement.tolerance = 1;
    if (chunks.colourType == 3 && chunks.depth <= 8 && chunks.paletteEntries < (1LL << chunks.depth))
        agreement.skipOurBlack = true;
    if (chunks.transparencyChunks > 1 || chunks.damagedTransparency)
        agreement.ignoreAlpha = true;
    if (chunks.colourType == 3 && chunks.emptyTransparency)
        agreement.theirAlphaAdded = true;
    requireAgreement("PNG", ours, theirs, agreement);
    return 0;
}
