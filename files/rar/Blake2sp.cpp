#include "files/rar/Blake2sp.h"

#include <algorithm>
#include <cstring>

namespace vitrel {
namespace rar {

namespace {

constexpr std::uint32_t initialWords[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                           0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

constexpr unsigned char sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// The tree's shape, the same for every node: 32-byte digests, no key, fanout 8, depth 2,
// inner hashes of 32 bytes.
constexpr std::uint32_t shapeWord0 = 32u | 0u << 8 | 8u << 16 | 2u << 24;
constexpr std::uint32_t innerLengthShift = 24; // in word 3, after the node depth

constexpr std::size_t blockSize = 64;

inline std::uint32_t rotateRight(std::uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t load32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void mix(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = rotateRight(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotateRight(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = rotateRight(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = rotateRight(v[b] ^ v[c], 7);
}

} // namespace

void Blake2sp::State::start(unsigned nodeOffset, unsigned nodeDepth, bool last)
{
    std::copy(initialWords, initialWords + 8, h);
    h[0] ^= shapeWord0;
    h[2] ^= nodeOffset;
    h[3] ^= nodeDepth << 16 | 32u << innerLengthShift;
    t[0] = t[1] = 0;
    buffered = 0;
    lastNode = last;
}

void Blake2sp::State::compress(const unsigned char* block, bool final)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load32(block + 4 * i);
    std::uint32_t v[16];
    std::copy(h, h + 8, v);
    std::copy(initialWords, initialWords + 8, v + 8);
    v[12] ^= t[0];
    v[13] ^= t[1];
    if (final) {
        v[14] = ~v[14];
        if (lastNode)
            v[15] = ~v[15];
    }
    for (const unsigned char* s : sigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        h[i] ^= v[i] ^ v[i + 8];
}

void Blake2sp::State::add(const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        // A full buffer is compressed only once more bytes arrive: the last block is final.
        if (buffered == blockSize) {
            t[0] += blockSize;
            if (t[0] < blockSize)
                ++t[1];
            compress(buffer, false);
            buffered = 0;
        }
        std::size_t take = std::min(count, blockSize - buffered);
        std::memcpy(buffer + buffered, bytes, take);
        buffered += take;
        bytes += take;
        count -= take;
    }
}

void Blake2sp::State::finish(unsigned char digest[digestSize])
{
    t[0] += static_cast<std::uint32_t>(buffered);
    if (t[0] < buffered)
        ++t[1];
    std::memset(buffer + buffered, 0, blockSize - buffered);
    compress(buffer, true);
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<unsigned char>(h[i] >> (8 * b));
    }
}

Blake2sp::Blake2sp()
{
    for (unsigned i = 0; i < leaves; ++i)
        leaf[i].start(i, 0, i == leaves - 1);
}

void Blake2sp::add(const void* bytes, std::size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // The leaves take the input's 64-byte blocks in turn.
        std::size_t into = static_cast<std::size_t>(total % blockSize);
        unsigned turn = static_cast<unsigned>((total / blockSize) % leaves);
        std::size_t take = std::min(count, blockSize - into);
        leaf[turn].add(p, take);
        total += take;
        p += take;
        count -= take;
    }
}

void Blake2sp::finish(unsigned char digest[digestSize])
{
    State root;
    root.start(0, 1, true);
    for (State& node : leaf) {
        unsigned char hash[digestSize];
        node.finish(hash);
        root.add(hash, digestSize);
    }
    root.finish(digest);
}

} // namespace rar
} // namespace vitrel
