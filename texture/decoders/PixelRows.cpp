#include "texture/decoders/PixelRows.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "texture/Texture.h"

#include <cstring>

namespace vitrel {

namespace {

// Returns the red-green-blue word of the blue-green-red pixel in the low three bytes of the
// stored word, whose fourth byte belongs to the next pixel: the bytes reversed (which
// compilers do in one instruction) and shifted down by one.
std::uint32_t bgrWordToRgb(std::uint32_t word)
{
    std::uint32_t reversed = word >> 24 | (word >> 8 & 0xFF00u) | (word << 8 & 0xFF0000u) |
                             word << 24;
    return reversed >> 8;
}

// Returns the red-green-blue-alpha word of a stored blue-green-red-alpha word.
std::uint32_t bgraWordToRgba(std::uint32_t word)
{
    return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
}

} // namespace

void storeBgrAsRgb(unsigned char* dest, const unsigned char* source, int count)
{
    if (count <= 0)
        return;
    // Each pixel but the last is one four-byte load and store, four pixels per step; the
    // last pixel has no next byte to load.
    int i = 1;
    std::uint32_t a, b, c, d;
    for (; i + 4 <= count; i += 4, source += 12, dest += 12) {
        std::memcpy(&a, source, 4);
        std::memcpy(&b, source + 3, 4);
        std::memcpy(&c, source + 6, 4);
        std::memcpy(&d, source + 9, 4);
        a = bgrWordToRgb(a);
        b = bgrWordToRgb(b);
        c = bgrWordToRgb(c);
        d = bgrWordToRgb(d);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + 3, &b, 4);
        std::memcpy(dest + 6, &c, 4);
        std::memcpy(dest + 9, &d, 4);
    }
    for (; i < count; i++, source += 3, dest += 3) {
        std::memcpy(&a, source, 4);
        a = bgrWordToRgb(a);
        std::memcpy(dest, &a, 4);
    }
    dest[0] = source[2];
    dest[1] = source[1];
    dest[2] = source[0];
}

void storeBgraAsRgba(unsigned char* __restrict dest, const unsigned char* __restrict source,
                     int count)
{
    // Blocks of eight pixels, so that compilers turn each block into vector operations.
    int i = 0;
    std::uint32_t word;
    for (; i + 8 <= count; i += 8) {
        for (int j = 0; j < 8; j++) {
            std::memcpy(&word, source + 4 * (i + j), 4);
            word = bgraWordToRgba(word);
            std::memcpy(dest + 4 * (i + j), &word, 4);
        }
    }
    for (; i < count; i++) {
        std::memcpy(&word, source + 4 * i, 4);
        word = bgraWordToRgba(word);
        std::memcpy(dest + 4 * i, &word, 4);
    }
}

void storeBgrxAsOpaqueRgba(unsigned char* __restrict dest,
                           const unsigned char* __restrict source, int count)
{
    // As storeBgraAsRgba, with the fourth byte set.
    int i = 0;
    std::uint32_t word;
    for (; i + 8 <= count; i += 8) {
        for (int j = 0; j < 8; j++) {
            std::memcpy(&word, source + 4 * (i + j), 4);
            word = bgraWordToRgba(word) | 0xFF000000u;
            std::memcpy(dest + 4 * (i + j), &word, 4);
        }
    }
    for (; i < count; i++) {
        std::memcpy(&word, source + 4 * i, 4);
        word = bgraWordToRgba(word) | 0xFF000000u;
        std::memcpy(dest + 4 * i, &word, 4);
    }
}

unsigned char* storedRow(Texture& image, int k, bool topFirst)
{
    int y = topFirst ? image.getHeight() - 1 - k : k;
    return image.getData() +
           static_cast<size_t>(y) * image.getWidth() * image.getNumComponents();
}

bool withinPixelLimit(const char* format, long long width, long long height)
{
    long long limit = getLimits().maxImagePixels;
    if (width * height <= limit)
        return true;
    int power = 0;
    while (power < 62 && (1LL << power) < limit)
        power++;
    if ((1LL << power) == limit)
        setError("%s: image of %lld x %lld exceeds the limit of 2^%d pixels", format, width,
                 height, power);
    else
        setError("%s: image of %lld x %lld exceeds the limit of %lld pixels", format, width,
                 height, limit);
    return false;
}

} // namespace vitrel
