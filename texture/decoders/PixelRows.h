#pragma once

#include <cstdint>
#include <cstring>

namespace vitrel {

class Texture;

// Row converters shared by the image decoders. They write pixels straight into an image's
// rows, components (3 or 4) bytes per pixel, red first, as Texture lays them out, and convert
// a whole run of pixels per call so that decoders check their input once per row or packet.
// The fill and palette writers are inline because run-length decoders call them for runs of
// a pixel or two.
//
// The three-component writers store four bytes per pixel and step three, so that a pixel is
// one store; the stray fourth byte is overwritten by the next pixel, and the last pixel of a
// call is stored as three bytes so that nothing is written past the run. Words are taken in
// memory order, which on the little-endian targets of the system is red first.

// A packed pixel: red in the lowest byte, then green, blue, and alpha in the highest; in
// memory its bytes are red, green, blue, alpha, the form Texture::putLine takes.
using PackedPixel = std::uint32_t;

// Returns the packed pixel of the four channels (each 0 to 255).
inline PackedPixel packPixel(unsigned red, unsigned green, unsigned blue, unsigned alpha)
{
    return red | green << 8 | blue << 16 | alpha << 24;
}

// Writes the red, green and blue bytes of pixel to dest.
inline void storeRgb(unsigned char* dest, PackedPixel pixel)
{
    dest[0] = static_cast<unsigned char>(pixel);
    dest[1] = static_cast<unsigned char>(pixel >> 8);
    dest[2] = static_cast<unsigned char>(pixel >> 16);
}

// Writes count copies of pixel to dest, keeping the first components bytes of each.
inline void fillPixels(unsigned char* dest, PackedPixel pixel, int count, int components)
{
    if (count <= 0)
        return;
    if (components == 4) {
        for (int i = 0; i < count; i++, dest += 4)
            std::memcpy(dest, &pixel, 4);
    } else if (components == 3) {
        for (int i = 1; i < count; i++, dest += 3)
            std::memcpy(dest, &pixel, 4);
        storeRgb(dest, pixel);
    }
}

// Writes the palette entries picked by count index bytes to dest.
inline void storeIndexedPixels(unsigned char* dest, const unsigned char* indices, int count,
                               const PackedPixel* palette, int components)
{
    if (count <= 0)
        return;
    if (components == 4) {
        for (int i = 0; i < count; i++, dest += 4)
            std::memcpy(dest, &palette[indices[i]], 4);
    } else if (components == 3) {
        for (int i = 1; i < count; i++, dest += 3)
            std::memcpy(dest, &palette[indices[i - 1]], 4);
        storeRgb(dest, palette[indices[count - 1]]);
    }
}

// The converters below work on whole runs with vector instructions where the processor has
// them (SSSE3 or AVX2 on x86, chosen when first used), else with portable loops; every
// implementation writes the same bytes. Each one may convert in place, or forward into the
// same buffer (dest < source, as when pixels move to the start of a file's block, rows
// compacted); other overlaps are not allowed.

// Writes count stored blue-green-red triplets to dest as red-green-blue pixels.
void storeBgrAsRgb(unsigned char* dest, const unsigned char* source, int count);

// Writes count stored blue-green-red-alpha quadruplets to dest as red-green-blue-alpha
// pixels.
void storeBgraAsRgba(unsigned char* dest, const unsigned char* source, int count);

// Writes count stored blue-green-red quadruplets, whose fourth byte is not used, to dest as
// opaque red-green-blue-alpha pixels (alpha 255).
void storeBgrxAsOpaqueRgba(unsigned char* dest, const unsigned char* source, int count);

// The implementations of the converters, for tests and benchmarks that compare them.
enum class RowKernels { best, portable, ssse3, avx2 };

// Makes the converters use the given implementation from now on (best: the fastest the
// processor runs); returns false, changing nothing, when the processor cannot run it. Not to
// be called while another thread converts.
bool selectRowKernels(RowKernels kernels);

// Returns the start of the image row that the k-th stored row fills: row k, or row
// height - 1 - k when topFirst says the file stores its top row first.
unsigned char* storedRow(Texture& image, int k, bool topFirst);

// Tells whether a picture of width x height pixels is within the pixel limit in force; when
// it is not, sets the reason "FORMAT: image of W x H exceeds the limit of 2^28 pixels".
bool withinPixelLimit(const char* format, long long width, long long height);

} // namespace vitrel
