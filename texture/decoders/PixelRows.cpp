#include "texture/decoders/PixelRows.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "platform/Processor.h"
#include "texture/Texture.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vitrel {

namespace {

// Returns the red-green-blue-alpha word of a stored blue-green-red-alpha word.
std::uint32_t bgraWordToRgba(std::uint32_t word)
{
    return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
}

// The portable converters: one pixel per step, each read whole before it is written, so that
// they convert in place too.

void portableBgrToRgb(unsigned char* dest, const unsigned char* source, int count)
{
    for (int i = 0; i < count; i++, source += 3, dest += 3) {
        unsigned char blue = source[0];
        unsigned char green = source[1];
        unsigned char red = source[2];
        dest[0] = red;
        dest[1] = green;
        dest[2] = blue;
    }
}

void portableBgraToRgba(unsigned char* dest, const unsigned char* source, int count)
{
    std::uint32_t word;
    for (int i = 0; i < count; i++) {
        std::memcpy(&word, source + 4 * i, 4);
        word = bgraWordToRgba(word);
        std::memcpy(dest + 4 * i, &word, 4);
    }
}

void portableBgrxToOpaqueRgba(unsigned char* dest, const unsigned char* source, int count)
{
    std::uint32_t word;
    for (int i = 0; i < count; i++) {
        std::memcpy(&word, source + 4 * i, 4);
        word = bgraWordToRgba(word) | 0xFF000000u;
        std::memcpy(dest + 4 * i, &word, 4);
    }
}

using RowConverter = void (*)(unsigned char*, const unsigned char*, int);

// The converters in use.
struct Converters {
    RowConverter bgrToRgb;
    RowConverter bgraToRgba;
    RowConverter bgrxToOpaqueRgba;
};

const Converters portableConverters = {portableBgrToRgb, portableBgraToRgba,
                                       portableBgrxToOpaqueRgba};

#if defined(__x86_64__) || defined(__i386__)
// The vector converters of x86, compiled for their instruction sets whatever the build's
// baseline and called only when the processor has them. Each reads a whole block of pixels
// before it writes any, and blocks do not overlap, so they convert in place; the pixels left
// over after the last whole block go through the portable converter.

// Sets the shuffle masks that make out[j] = in[from(j)] for the 48 bytes of sixteen
// blue-green-red pixels, where in is three 16-byte vectors: masks[3 * k + v] picks the bytes
// of output vector k that come from input vector v (0x80 elsewhere).
void bgrShuffleMasks(unsigned char masks[9][16])
{
    for (int k = 0; k < 3; k++) {
        for (int j = 0; j < 16; j++) {
            int out = 16 * k + j;
            int from = out - out % 3 + 2 - out % 3;
            for (int v = 0; v < 3; v++)
                masks[3 * k + v][j] = from / 16 == v ? static_cast<unsigned char>(from % 16) : 0x80;
        }
    }
}

__attribute__((target("ssse3"))) void ssse3BgrToRgb(unsigned char* dest,
                                                     const unsigned char* source, int count)
{
    alignas(16) static unsigned char masks[9][16];
    static const bool made = (bgrShuffleMasks(masks), true);
    (void)made;
    __m128i m[9];
    for (int i = 0; i < 9; i++)
        m[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[i]));
    int i = 0;
    for (; i + 16 <= count; i += 16, source += 48, dest += 48) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        __m128i x = _mm_or_si128(_mm_shuffle_epi8(a, m[0]), _mm_shuffle_epi8(b, m[1]));
        __m128i y = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[3]), _mm_shuffle_epi8(b, m[4])),
                                 _mm_shuffle_epi8(c, m[5]));
        __m128i z = _mm_or_si128(_mm_shuffle_epi8(b, m[7]), _mm_shuffle_epi8(c, m[8]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 32), z);
    }
    portableBgrToRgb(dest, source, count - i);
}

__attribute__((target("ssse3"))) void ssse3BgraToRgba(unsigned char* dest,
                                                       const unsigned char* source, int count)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i), _mm_shuffle_epi8(v, swap));
    }
    portableBgraToRgba(dest + 4 * i, source + 4 * i, count - i);
}

__attribute__((target("ssse3"))) void ssse3BgrxToOpaqueRgba(unsigned char* dest,
                                                            const unsigned char* source,
                                                            int count)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        v = _mm_or_si128(_mm_shuffle_epi8(v, swap), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i), v);
    }
    portableBgrxToOpaqueRgba(dest + 4 * i, source + 4 * i, count - i);
}

__attribute__((target("avx2"))) void avx2BgraToRgba(unsigned char* dest,
                                                     const unsigned char* source, int count)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i), _mm256_shuffle_epi8(v, swap));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i + 32),
                            _mm256_shuffle_epi8(w, swap));
    }
    ssse3BgraToRgba(dest + 4 * i, source + 4 * i, count - i);
}

__attribute__((target("avx2"))) void avx2BgrxToOpaqueRgba(unsigned char* dest,
                                                          const unsigned char* source, int count)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, swap), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i + 32),
                            _mm256_or_si256(_mm256_shuffle_epi8(w, swap), opaque));
    }
    ssse3BgrxToOpaqueRgba(dest + 4 * i, source + 4 * i, count - i);
}

const Converters ssse3Converters = {ssse3BgrToRgb, ssse3BgraToRgba, ssse3BgrxToOpaqueRgba};
// Three-byte pixels gain nothing from the wider registers: their shuffles cannot cross the
// 16-byte lanes.
const Converters avx2Converters = {ssse3BgrToRgb, avx2BgraToRgba, avx2BgrxToOpaqueRgba};

// Returns the converters of the given kind when the processor runs them, else null.
const Converters* convertersOf(RowKernels kernels)
{
    static const platform::VectorSupport support = platform::vectorSupport();
    switch (kernels) {
    case RowKernels::portable: return &portableConverters;
    case RowKernels::ssse3: return support.ssse3 ? &ssse3Converters : nullptr;
    case RowKernels::avx2: return support.avx2 ? &avx2Converters : nullptr;
    case RowKernels::best: break;
    }
    if (support.avx2)
        return &avx2Converters;
    if (support.ssse3)
        return &ssse3Converters;
    return &portableConverters;
}
#else
// Returns the converters of the given kind when the processor runs them, else null: other
// processors have the portable ones, which their compilers vectorise as they can.
const Converters* convertersOf(RowKernels kernels)
{
    return kernels == RowKernels::best || kernels == RowKernels::portable ? &portableConverters
                                                                          : nullptr;
}
#endif

// Returns the converters in use, chosen when first asked for.
const Converters*& activeConverters()
{
    static const Converters* active = convertersOf(RowKernels::best);
    return active;
}

} // namespace

void storeBgrAsRgb(unsigned char* dest, const unsigned char* source, int count)
{
    if (count > 0)
        activeConverters()->bgrToRgb(dest, source, count);
}

void storeBgraAsRgba(unsigned char* dest, const unsigned char* source, int count)
{
    if (count > 0)
        activeConverters()->bgraToRgba(dest, source, count);
}

void storeBgrxAsOpaqueRgba(unsigned char* dest, const unsigned char* source, int count)
{
    if (count > 0)
        activeConverters()->bgrxToOpaqueRgba(dest, source, count);
}

bool selectRowKernels(RowKernels kernels)
{
    const Converters* chosen = convertersOf(kernels);
    if (!chosen)
        return false;
    activeConverters() = chosen;
    return true;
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
