// Decodes the block-compressed formats BC1 to BC7 into 8-bit RGBA, exactly as the formats define
// them: S3TC (BC1 to BC3) and RGTC (BC4, BC5) interpolate in exact fractions rounded to the
// nearest unit; BPTC (BC6H, BC7) follows its integer definition bit for bit.
//
// Every block decodes into a 4x4 tile of its own first; the tile's texels inside the picture are
// then copied out, so partial blocks at the right and bottom edges cost nothing extra. Reserved
// BC7 and BC6H modes decode as the formats say: BC7 to (0, 0, 0, 0), BC6H to (0, 0, 0, 255).

#include "texture/decoders/BlockDecoder.h"

#include "core/Error.h"

#include <cstdint>
#include <cstring>

namespace vitrel {

namespace {

const int tileBytes = 64;  // 4 x 4 texels of 4 bytes

// Reads a little-endian 16-bit value.
unsigned readU16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

// Reads a little-endian 32-bit value.
uint32_t readU32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads a little-endian 64-bit value.
uint64_t readU64(const unsigned char* p)
{
    return readU32(p) | static_cast<uint64_t>(readU32(p + 4)) << 32;
}

// Rounds num / den to the nearest integer, halves up; num >= 0, den > 0.
int roundDiv(int num, int den)
{
    return (2 * num + den) / (2 * den);
}

// Maps a signed value num / den in -127..127 to 0..255: round((v / 127 * 0.5 + 0.5) * 255).
unsigned char snormToByte(int num, int den)
{
    return static_cast<unsigned char>(roundDiv((num + 127 * den) * 255, 254 * den));
}

// The 128 bits of a BPTC block, read from the least significant bit on.
class BitReader {
public:
    explicit BitReader(const unsigned char* block)
        : low_(readU64(block)), high_(readU64(block + 8))
    {
    }

    // Returns the next count bits (0 to 16) and moves past them.
    unsigned read(int count)
    {
        unsigned value = peek(position_, count);
        position_ += count;
        return value;
    }

    // Returns count bits (0 to 16) from bit position on, without moving.
    unsigned peek(int position, int count) const
    {
        return static_cast<unsigned>(window(position) & ((uint64_t(1) << count) - 1));
    }

    // Returns the 64 bits from bit position on (zeros past the block's end).
    uint64_t window(int position) const
    {
        if (position >= 64)
            return high_ >> (position - 64);
        if (position == 0)
            return low_;
        return low_ >> position | high_ << (64 - position);
    }

    int position() const { return position_; }
    void skipTo(int position) { position_ = position; }

private:
    uint64_t low_;
    uint64_t high_;
    int position_ = 0;
};

// Decodes the colour half of a BC1, BC2 or BC3 block into tile. With threeColour (BC1 only) a
// first colour not above the second selects three colours and transparent black.
void decodeColours(const unsigned char* block, unsigned char* tile, bool threeColour)
{
    unsigned c0 = readU16(block);
    unsigned c1 = readU16(block + 2);
    unsigned char palette[4][4];
    const unsigned colours[2] = {c0, c1};
    for (int i = 0; i < 2; i++) {
        unsigned r = colours[i] >> 11, g = colours[i] >> 5 & 63, b = colours[i] & 31;
        palette[i][0] = static_cast<unsigned char>(r << 3 | r >> 2);
        palette[i][1] = static_cast<unsigned char>(g << 2 | g >> 4);
        palette[i][2] = static_cast<unsigned char>(b << 3 | b >> 2);
        palette[i][3] = 255;
    }
    if (c0 > c1 || !threeColour) {
        for (int c = 0; c < 3; c++) {
            palette[2][c] = static_cast<unsigned char>((2 * palette[0][c] + palette[1][c] + 1) / 3);
            palette[3][c] = static_cast<unsigned char>((palette[0][c] + 2 * palette[1][c] + 1) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int c = 0; c < 3; c++) {
            palette[2][c] = static_cast<unsigned char>((palette[0][c] + palette[1][c] + 1) / 2);
            palette[3][c] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    uint32_t indices = readU32(block + 4);
    for (int i = 0; i < 16; i++, indices >>= 2)
        std::memcpy(tile + 4 * i, palette[indices & 3], 4);
}

// Works out the eight values a BC4 channel block (the alpha of BC3, each channel of BC4 and
// BC5) selects from; signed blocks map to 0..255 as snormToByte does.
void channelPalette(const unsigned char* block, bool isSigned, unsigned char* palette)
{
    if (isSigned) {
        // The stored bytes choose the mode; -128 then counts as -127 (both are -1.0).
        int stored0 = static_cast<signed char>(block[0]);
        int stored1 = static_cast<signed char>(block[1]);
        int e0 = stored0 < -127 ? -127 : stored0;
        int e1 = stored1 < -127 ? -127 : stored1;
        palette[0] = snormToByte(e0, 1);
        palette[1] = snormToByte(e1, 1);
        if (stored0 > stored1) {
            for (int i = 1; i < 7; i++)
                palette[i + 1] = snormToByte((7 - i) * e0 + i * e1, 7);
        } else {
            for (int i = 1; i < 5; i++)
                palette[i + 1] = snormToByte((5 - i) * e0 + i * e1, 5);
            palette[6] = 0;
            palette[7] = 255;
        }
        return;
    }
    int e0 = block[0];
    int e1 = block[1];
    palette[0] = static_cast<unsigned char>(e0);
    palette[1] = static_cast<unsigned char>(e1);
    if (e0 > e1) {
        for (int i = 1; i < 7; i++)
            palette[i + 1] = static_cast<unsigned char>(roundDiv((7 - i) * e0 + i * e1, 7));
    } else {
        for (int i = 1; i < 5; i++)
            palette[i + 1] = static_cast<unsigned char>(roundDiv((5 - i) * e0 + i * e1, 5));
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Returns the 48 bits of 3-bit codes of a BC4 channel block, texel 0's lowest.
uint64_t channelCodes(const unsigned char* block)
{
    return readU64(block) >> 16;
}

// Decodes a BC1 block into tile.
void decodeBc1(const unsigned char* block, unsigned char* tile)
{
    decodeColours(block, tile, true);
}

// Decodes a BC2 block into tile: explicit 4-bit alpha, then the colours.
void decodeBc2(const unsigned char* block, unsigned char* tile)
{
    decodeColours(block + 8, tile, false);
    for (int i = 0; i < 16; i++) {
        unsigned alpha = block[i / 2] >> (4 * (i & 1)) & 15;
        tile[4 * i + 3] = static_cast<unsigned char>(alpha * 17);
    }
}

// Decodes a BC3 block into tile: interpolated alpha, then the colours.
void decodeBc3(const unsigned char* block, unsigned char* tile)
{
    decodeColours(block + 8, tile, false);
    unsigned char alpha[8];
    channelPalette(block, false, alpha);
    uint64_t codes = channelCodes(block);
    for (int i = 0; i < 16; i++, codes >>= 3)
        tile[4 * i + 3] = alpha[codes & 7];
}

// Decodes a BC4 block into tile as grey, signed or not.
template <bool isSigned>
void decodeBc4(const unsigned char* block, unsigned char* tile)
{
    unsigned char values[8];
    channelPalette(block, isSigned, values);
    unsigned char grey[8][4];
    for (int i = 0; i < 8; i++) {
        grey[i][0] = grey[i][1] = grey[i][2] = values[i];
        grey[i][3] = 255;
    }
    uint64_t codes = channelCodes(block);
    for (int i = 0; i < 16; i++, codes >>= 3)
        std::memcpy(tile + 4 * i, grey[codes & 7], 4);
}

// Decodes a BC5 block into tile as red and green, signed or not.
template <bool isSigned>
void decodeBc5(const unsigned char* block, unsigned char* tile)
{
    unsigned char red[8];
    unsigned char green[8];
    channelPalette(block, isSigned, red);
    channelPalette(block + 8, isSigned, green);
    uint64_t redCodes = channelCodes(block);
    uint64_t greenCodes = channelCodes(block + 8);
    for (int i = 0; i < 16; i++, redCodes >>= 3, greenCodes >>= 3) {
        tile[4 * i] = red[redCodes & 7];
        tile[4 * i + 1] = green[greenCodes & 7];
        tile[4 * i + 2] = 0;
        tile[4 * i + 3] = 255;
    }
}

// The subset of each texel for the 64 two-subset partitions: bit i is the subset of texel i
// (texels row by row from the top left).
const uint16_t twoSubsets[64] = {
    0xcccc, 0x8888, 0xeeee, 0xecc8, 0xc880, 0xfeec, 0xfec8, 0xec80,
    0xc800, 0xffec, 0xfe80, 0xe800, 0xffe8, 0xff00, 0xfff0, 0xf000,
    0xf710, 0x008e, 0x7100, 0x08ce, 0x008c, 0x7310, 0x3100, 0x8cce,
    0x088c, 0x3110, 0x6666, 0x366c, 0x17e8, 0x0ff0, 0x718e, 0x399c,
    0xaaaa, 0xf0f0, 0x5a5a, 0x33cc, 0x3c3c, 0x55aa, 0x9696, 0xa55a,
    0x73ce, 0x13c8, 0x324c, 0x3bdc, 0x6996, 0xc33c, 0x9966, 0x0660,
    0x0272, 0x04e4, 0x4e40, 0x2720, 0xc936, 0x936c, 0x39c6, 0x639c,
    0x9336, 0x9cc6, 0x817e, 0xe718, 0xccf0, 0x0fcc, 0x7744, 0xee22,
};

// The subset of each texel for the 64 three-subset partitions: bits 2i and 2i + 1 hold the
// subset of texel i.
const uint32_t threeSubsets[64] = {
    0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050,
    0x5555a0a0, 0x5a5a5050, 0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090,
    0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250, 0xa5945040, 0x0a425054,
    0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
    0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414,
    0x50a4a450, 0x6a5a0200, 0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424,
    0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50, 0x500aa550, 0xaaaa4444,
    0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
    0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580,
    0xaa141414, 0x96960000, 0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000,
    0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254,
};

// The anchor texel of the second subset of each two-subset partition (the first subset's is 0).
const unsigned char twoSubsetAnchor[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15,  2,  8,  2,  2,  8,  8, 15,  2,  8,  2,  2,  8,  8,  2,  2,
    15, 15,  6,  8,  2,  8, 15, 15,  2,  8,  2,  2,  2, 15, 15,  6,
     6,  2,  6,  8, 15, 15,  2,  2, 15, 15, 15, 15, 15,  2,  2, 15,
};

// The anchor texels of the second and third subsets of each three-subset partition.
const unsigned char threeSubsetAnchor2[64] = {
     3,  3, 15, 15,  8,  3, 15, 15,  8,  8,  6,  6,  6,  5,  3,  3,
     3,  3,  8, 15,  3,  3,  6, 10,  5,  8,  8,  6,  8,  5, 15, 15,
     8, 15,  3,  5,  6, 10,  8, 15, 15,  3, 15,  5, 15, 15, 15, 15,
     3, 15,  5,  5,  5,  8,  5, 10,  5, 10,  8, 13, 15, 12,  3,  3,
};
const unsigned char threeSubsetAnchor3[64] = {
    15,  8,  8,  3, 15, 15,  3,  8, 15, 15, 15, 15, 15, 15, 15,  8,
    15,  8, 15,  3, 15,  8, 15,  8,  3, 15,  6, 10, 15, 15, 10,  8,
    15,  3, 15, 10, 10,  8,  9, 10,  6, 15,  8, 15,  3,  6,  6,  8,
    15,  3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  3, 15, 15,  8,
};

// The interpolation weights, in 64ths, of 2-, 3- and 4-bit indices.
const unsigned char weights2[4] = {0, 21, 43, 64};
const unsigned char weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const unsigned char weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Returns the weights of indices of the given width (2, 3 or 4 bits).
const unsigned char* weightsFor(int bits)
{
    return bits == 2 ? weights2 : bits == 3 ? weights3 : weights4;
}

// Interpolates from a (weight 0) to b (weight 64) in 64ths, rounding to nearest; a, b >= 0.
int interpolate(int a, int b, int weight)
{
    return ((64 - weight) * a + weight * b + 32) >> 6;
}

// Returns the subset of texel in a block of subsets subsets with the given partition.
int subsetOf(int subsets, int partition, int texel)
{
    if (subsets == 1)
        return 0;
    if (subsets == 2)
        return twoSubsets[partition] >> texel & 1;
    return threeSubsets[partition] >> (2 * texel) & 3;
}

// Returns the anchors of a partition (the texels whose index is stored with one bit less, its
// top bit being 0) as a mask, bit i for texel i.
unsigned anchorsOf(int subsets, int partition)
{
    if (subsets == 2)
        return 1u | 1u << twoSubsetAnchor[partition];
    if (subsets == 3)
        return 1u | 1u << threeSubsetAnchor2[partition] | 1u << threeSubsetAnchor3[partition];
    return 1u;
}

// Reads the 16 indices of indexBits bits each (anchors one bit less) from the reader's
// position on, and moves past them. The indices of every mode fit in 64 bits.
void readIndices(BitReader& bits, int subsets, int partition, int indexBits, unsigned char* indices)
{
    uint64_t window = bits.window(bits.position());
    unsigned anchors = anchorsOf(subsets, partition);
    int used = 0;
    for (int i = 0; i < 16; i++) {
        int count = indexBits - static_cast<int>(anchors >> i & 1);
        indices[i] = static_cast<unsigned char>(window & ((1u << count) - 1));
        window >>= count;
        used += count;
    }
    bits.skipTo(bits.position() + used);
}

// What a BC7 mode stores, in the order of its fields.
struct Bc7Mode {
    int subsets;
    int partitionBits;
    int rotationBits;
    int selectionBits;   // the index selection bit of mode 4
    int colourBits;      // per channel and endpoint, before the P-bit
    int alphaBits;       // 0: alpha is 255
    int endpointPBits;   // 1: one P-bit per endpoint
    int sharedPBits;     // 1: one P-bit per subset
    int indexBits;
    int secondaryBits;   // 0: no second index set
};

const Bc7Mode bc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Widens a value of bits bits (5 to 8) to 8 by repeating its high bits below it.
int widen(int value, int bits)
{
    value <<= 8 - bits;
    return value | value >> bits;
}

// Decodes a BC7 block into tile.
void decodeBc7(const unsigned char* block, unsigned char* tile)
{
    if (block[0] == 0) {
        std::memset(tile, 0, tileBytes);
        return;
    }
    int modeNumber = 0;
    while (!(block[0] >> modeNumber & 1))
        modeNumber++;
    const Bc7Mode& mode = bc7Modes[modeNumber];
    BitReader bits(block);
    bits.skipTo(modeNumber + 1);
    int partition = static_cast<int>(bits.read(mode.partitionBits));
    int rotation = static_cast<int>(bits.read(mode.rotationBits));
    int selection = static_cast<int>(bits.read(mode.selectionBits));

    int endpoints[6][4];
    int endpointCount = 2 * mode.subsets;
    for (int c = 0; c < 3; c++) {
        for (int e = 0; e < endpointCount; e++)
            endpoints[e][c] = static_cast<int>(bits.read(mode.colourBits));
    }
    for (int e = 0; e < endpointCount; e++)
        endpoints[e][3] = static_cast<int>(bits.read(mode.alphaBits));
    int colourBits = mode.colourBits;
    int alphaBits = mode.alphaBits;
    if (mode.endpointPBits || mode.sharedPBits) {
        int pBits[6];
        if (mode.endpointPBits) {
            for (int e = 0; e < endpointCount; e++)
                pBits[e] = static_cast<int>(bits.read(1));
        } else {
            for (int s = 0; s < mode.subsets; s++)
                pBits[2 * s] = pBits[2 * s + 1] = static_cast<int>(bits.read(1));
        }
        for (int e = 0; e < endpointCount; e++) {
            for (int c = 0; c < 4; c++)
                endpoints[e][c] = endpoints[e][c] << 1 | pBits[e];
        }
        colourBits++;
        if (alphaBits)
            alphaBits++;
    }
    for (int e = 0; e < endpointCount; e++) {
        for (int c = 0; c < 3; c++)
            endpoints[e][c] = widen(endpoints[e][c], colourBits);
        endpoints[e][3] = alphaBits ? widen(endpoints[e][3], alphaBits) : 255;
    }

    unsigned char primary[16];
    unsigned char secondary[16];
    readIndices(bits, mode.subsets, partition, mode.indexBits, primary);
    if (mode.secondaryBits)
        readIndices(bits, 1, 0, mode.secondaryBits, secondary);
    // Mode 4's selection bit swaps which index set (and width) colour and alpha use.
    const unsigned char* colourIndices = primary;
    const unsigned char* alphaIndices = mode.secondaryBits ? secondary : primary;
    int colourIndexBits = mode.indexBits;
    int alphaIndexBits = mode.secondaryBits ? mode.secondaryBits : mode.indexBits;
    if (selection) {
        colourIndices = secondary;
        alphaIndices = primary;
        colourIndexBits = mode.secondaryBits;
        alphaIndexBits = mode.indexBits;
    }

    // The palettes of every subset, then each texel's entry.
    unsigned char colours[3][16][4];
    const unsigned char* colourWeights = weightsFor(colourIndexBits);
    const unsigned char* alphaWeights = weightsFor(alphaIndexBits);
    for (int s = 0; s < mode.subsets; s++) {
        const int* e0 = endpoints[2 * s];
        const int* e1 = endpoints[2 * s + 1];
        for (int i = 0; i < 1 << colourIndexBits; i++) {
            int w = colourWeights[i];
            for (int c = 0; c < 3; c++)
                colours[s][i][c] = static_cast<unsigned char>(interpolate(e0[c], e1[c], w));
        }
        for (int i = 0; i < 1 << alphaIndexBits; i++) {
            int w = alphaWeights[i];
            colours[s][i][3] = static_cast<unsigned char>(interpolate(e0[3], e1[3], w));
        }
    }
    if (!mode.secondaryBits) {
        // One index per texel picks colour and alpha together.
        for (int i = 0; i < 16; i++)
            std::memcpy(tile + 4 * i, colours[subsetOf(mode.subsets, partition, i)][primary[i]], 4);
        return;
    }
    for (int i = 0; i < 16; i++) {
        unsigned char* texel = tile + 4 * i;
        std::memcpy(texel, colours[0][colourIndices[i]], 3);
        texel[3] = colours[0][alphaIndices[i]][3];
        if (rotation) {
            unsigned char swap = texel[3];
            texel[3] = texel[rotation - 1];
            texel[rotation - 1] = swap;
        }
    }
}


// One run of bits of a BC6H block: the next count bits go to bits low.. of a target (endpoint
// e channel c as 3e + c, or 12 for the partition), in reverse order when reversed is set.
struct Bc6Field {
    unsigned char target;
    unsigned char low;
    unsigned char count;
    unsigned char reversed;
};

// What a BC6H mode stores: its number, subsets, endpoint precision, whether the other
// endpoints are differences from the first, their widths per channel, and the fields after the
// mode bits in block order (a count of 0 ends them).
struct Bc6Mode {
    unsigned char number;
    unsigned char subsets;
    unsigned char endpointBits;
    bool transformed;
    unsigned char deltaBits[3];
    Bc6Field fields[24];
};

const Bc6Mode bc6Modes[14] = {
    {0, 2, 10, true, {5, 5, 5}, {
        {7, 4, 1, 0}, {8, 4, 1, 0}, {11, 4, 1, 0}, {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0},
        {3, 0, 5, 0}, {10, 4, 1, 0}, {7, 0, 4, 0}, {4, 0, 5, 0}, {11, 0, 1, 0}, {10, 0, 4, 0},
        {5, 0, 5, 0}, {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 5, 0}, {11, 2, 1, 0}, {9, 0, 5, 0},
        {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {1, 2, 7, true, {6, 6, 6}, {
        {7, 5, 1, 0}, {10, 4, 1, 0}, {10, 5, 1, 0}, {0, 0, 7, 0}, {11, 0, 1, 0}, {11, 1, 1, 0},
        {8, 4, 1, 0}, {1, 0, 7, 0}, {8, 5, 1, 0}, {11, 2, 1, 0}, {7, 4, 1, 0}, {2, 0, 7, 0},
        {11, 3, 1, 0}, {11, 5, 1, 0}, {11, 4, 1, 0}, {3, 0, 6, 0}, {7, 0, 4, 0}, {4, 0, 6, 0},
        {10, 0, 4, 0}, {5, 0, 6, 0}, {8, 0, 4, 0}, {6, 0, 6, 0}, {9, 0, 6, 0}, {12, 0, 5, 0}}},
    {2, 2, 11, true, {5, 4, 4}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 5, 0}, {0, 10, 1, 0}, {7, 0, 4, 0},
        {4, 0, 4, 0}, {1, 10, 1, 0}, {11, 0, 1, 0}, {10, 0, 4, 0}, {5, 0, 4, 0}, {2, 10, 1, 0},
        {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 5, 0}, {11, 2, 1, 0}, {9, 0, 5, 0}, {11, 3, 1, 0},
        {12, 0, 5, 0}}},
    {6, 2, 11, true, {4, 5, 4}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 4, 0}, {0, 10, 1, 0}, {10, 4, 1, 0},
        {7, 0, 4, 0}, {4, 0, 5, 0}, {1, 10, 1, 0}, {10, 0, 4, 0}, {5, 0, 4, 0}, {2, 10, 1, 0},
        {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 4, 0}, {11, 0, 1, 0}, {11, 2, 1, 0}, {9, 0, 4, 0},
        {7, 4, 1, 0}, {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {10, 2, 11, true, {4, 4, 5}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 4, 0}, {0, 10, 1, 0}, {8, 4, 1, 0},
        {7, 0, 4, 0}, {4, 0, 4, 0}, {1, 10, 1, 0}, {11, 0, 1, 0}, {10, 0, 4, 0}, {5, 0, 5, 0},
        {2, 10, 1, 0}, {8, 0, 4, 0}, {6, 0, 4, 0}, {11, 1, 1, 0}, {11, 2, 1, 0}, {9, 0, 4, 0},
        {11, 4, 1, 0}, {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {14, 2, 9, true, {5, 5, 5}, {
        {0, 0, 9, 0}, {8, 4, 1, 0}, {1, 0, 9, 0}, {7, 4, 1, 0}, {2, 0, 9, 0}, {11, 4, 1, 0},
        {3, 0, 5, 0}, {10, 4, 1, 0}, {7, 0, 4, 0}, {4, 0, 5, 0}, {11, 0, 1, 0}, {10, 0, 4, 0},
        {5, 0, 5, 0}, {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 5, 0}, {11, 2, 1, 0}, {9, 0, 5, 0},
        {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {18, 2, 8, true, {6, 5, 5}, {
        {0, 0, 8, 0}, {10, 4, 1, 0}, {8, 4, 1, 0}, {1, 0, 8, 0}, {11, 2, 1, 0}, {7, 4, 1, 0},
        {2, 0, 8, 0}, {11, 3, 1, 0}, {11, 4, 1, 0}, {3, 0, 6, 0}, {7, 0, 4, 0}, {4, 0, 5, 0},
        {11, 0, 1, 0}, {10, 0, 4, 0}, {5, 0, 5, 0}, {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 6, 0},
        {9, 0, 6, 0}, {12, 0, 5, 0}}},
    {22, 2, 8, true, {5, 6, 5}, {
        {0, 0, 8, 0}, {11, 0, 1, 0}, {8, 4, 1, 0}, {1, 0, 8, 0}, {7, 5, 1, 0}, {7, 4, 1, 0},
        {2, 0, 8, 0}, {10, 5, 1, 0}, {11, 4, 1, 0}, {3, 0, 5, 0}, {10, 4, 1, 0}, {7, 0, 4, 0},
        {4, 0, 6, 0}, {10, 0, 4, 0}, {5, 0, 5, 0}, {11, 1, 1, 0}, {8, 0, 4, 0}, {6, 0, 5, 0},
        {11, 2, 1, 0}, {9, 0, 5, 0}, {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {26, 2, 8, true, {5, 5, 6}, {
        {0, 0, 8, 0}, {11, 1, 1, 0}, {8, 4, 1, 0}, {1, 0, 8, 0}, {8, 5, 1, 0}, {7, 4, 1, 0},
        {2, 0, 8, 0}, {11, 5, 1, 0}, {11, 4, 1, 0}, {3, 0, 5, 0}, {10, 4, 1, 0}, {7, 0, 4, 0},
        {4, 0, 5, 0}, {11, 0, 1, 0}, {10, 0, 4, 0}, {5, 0, 6, 0}, {8, 0, 4, 0}, {6, 0, 5, 0},
        {11, 2, 1, 0}, {9, 0, 5, 0}, {11, 3, 1, 0}, {12, 0, 5, 0}}},
    {30, 2, 6, false, {6, 6, 6}, {
        {0, 0, 6, 0}, {10, 4, 1, 0}, {11, 0, 1, 0}, {11, 1, 1, 0}, {8, 4, 1, 0}, {1, 0, 6, 0},
        {7, 5, 1, 0}, {8, 5, 1, 0}, {11, 2, 1, 0}, {7, 4, 1, 0}, {2, 0, 6, 0}, {10, 5, 1, 0},
        {11, 3, 1, 0}, {11, 5, 1, 0}, {11, 4, 1, 0}, {3, 0, 6, 0}, {7, 0, 4, 0}, {4, 0, 6, 0},
        {10, 0, 4, 0}, {5, 0, 6, 0}, {8, 0, 4, 0}, {6, 0, 6, 0}, {9, 0, 6, 0}, {12, 0, 5, 0}}},
    {3, 1, 10, false, {10, 10, 10}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 10, 0}, {4, 0, 10, 0}, {5, 0, 10, 0}}},
    {7, 1, 11, true, {9, 9, 9}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 9, 0}, {0, 10, 1, 0}, {4, 0, 9, 0},
        {1, 10, 1, 0}, {5, 0, 9, 0}, {2, 10, 1, 0}}},
    {11, 1, 12, true, {8, 8, 8}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 8, 0}, {0, 10, 2, 1}, {4, 0, 8, 0},
        {1, 10, 2, 1}, {5, 0, 8, 0}, {2, 10, 2, 1}}},
    {15, 1, 16, true, {4, 4, 4}, {
        {0, 0, 10, 0}, {1, 0, 10, 0}, {2, 0, 10, 0}, {3, 0, 4, 0}, {0, 10, 6, 1}, {4, 0, 4, 0},
        {1, 10, 6, 1}, {5, 0, 4, 0}, {2, 10, 6, 1}}},
};

// Returns the mode of a BC6H block whose first byte is first, or null for a reserved one.
const Bc6Mode* bc6ModeOf(unsigned first)
{
    unsigned number = (first & 3) < 2 ? first & 3 : first & 31;
    for (const Bc6Mode& mode : bc6Modes) {
        if (mode.number == number)
            return &mode;
    }
    return nullptr;
}

// Returns value (bits bits wide) read as a two's complement number.
int signExtend(int value, int bits)
{
    value &= (1 << bits) - 1;
    return value >= 1 << (bits - 1) ? value - (1 << bits) : value;
}

// Scales an endpoint of bits bits to the 16-bit range the interpolation works in.
int unquantize(int value, int bits, bool isSigned)
{
    if (!isSigned) {
        if (bits >= 15)
            return value;
        if (value == 0)
            return 0;
        if (value == (1 << bits) - 1)
            return 0xFFFF;
        return ((value << 15) + 0x4000) >> (bits - 1);
    }
    if (bits >= 16)
        return value;
    int magnitude = value < 0 ? -value : value;
    int result;
    if (magnitude == 0)
        result = 0;
    else if (magnitude >= (1 << (bits - 1)) - 1)
        result = 0x7FFF;
    else
        result = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return value < 0 ? -result : result;
}

// Returns x / 64 rounded down, for negative x too.
int floorDiv64(int x)
{
    return x >= 0 ? x / 64 : -((-x + 63) / 64);
}

// Returns the half-float bit pattern of an interpolated value (never negative unsigned).
unsigned finishUnquantize(int value, bool isSigned)
{
    if (!isSigned)
        return static_cast<unsigned>(value) * 31 >> 6;
    if (value < 0)
        return static_cast<unsigned>(-value) * 31 >> 5 | 0x8000;
    return static_cast<unsigned>(value) * 31 >> 5;
}

// Converts a half float to 8 bits: clamped to 0..1, then round(f * 255), halves up. Below 1.0
// f * 255 is (1024 + mantissa) * 255 / 2^(25 - exponent) (mantissa * 255 / 2^24 for the
// subnormals, all of which round to 0), so the rounding is exact in integers.
unsigned char halfToByte(unsigned half)
{
    if (half & 0x8000)
        return 0;
    if (half >= 0x3C00)
        return 255;
    unsigned exponent = half >> 10;
    if (exponent == 0)
        return 0;
    unsigned scaled = (1024 + (half & 0x3FF)) * 510;
    return static_cast<unsigned char>((scaled + (1u << (25 - exponent))) >> (26 - exponent));
}

// Decodes a BC6H block into 16 texels of three half floats (red, green, blue), signed or
// not; a block of a reserved mode gives zeros.
template <bool isSigned>
void decodeBc6Halves(const unsigned char* block, unsigned short halves[16][3])
{
    const Bc6Mode* mode = bc6ModeOf(block[0]);
    if (!mode) {
        std::memset(halves, 0, sizeof(unsigned short) * 48);
        return;
    }
    BitReader bits(block);
    bits.skipTo(mode->number < 2 ? 2 : 5);
    int fields[13] = {};
    for (const Bc6Field& field : mode->fields) {
        if (field.count == 0)
            break;
        unsigned value = bits.read(field.count);
        if (field.reversed) {
            unsigned turned = 0;
            for (int i = 0; i < field.count; i++)
                turned |= (value >> i & 1) << (field.count - 1 - i);
            value = turned;
        }
        fields[field.target] |= static_cast<int>(value << field.low);
    }
    int partition = fields[12];
    int endpointCount = 2 * mode->subsets;
    int precision = mode->endpointBits;
    int endpoints[4][3];
    for (int c = 0; c < 3; c++) {
        int base = fields[c];
        if (isSigned)
            base = signExtend(base, precision);
        endpoints[0][c] = base;
        for (int e = 1; e < endpointCount; e++) {
            int value = fields[3 * e + c];
            if (mode->transformed || isSigned)
                value = signExtend(value, mode->transformed ? mode->deltaBits[c] : precision);
            if (mode->transformed) {
                unsigned sum = static_cast<unsigned>(base) + static_cast<unsigned>(value);
                value = static_cast<int>(sum & ((1u << precision) - 1));
                if (isSigned)
                    value = signExtend(value, precision);
            }
            endpoints[e][c] = value;
        }
    }
    for (int e = 0; e < endpointCount; e++) {
        for (int c = 0; c < 3; c++)
            endpoints[e][c] = unquantize(endpoints[e][c], precision, isSigned);
    }

    unsigned char indices[16];
    int indexBits = mode->subsets == 2 ? 3 : 4;
    readIndices(bits, mode->subsets, partition, indexBits, indices);
    const unsigned char* weights = weightsFor(indexBits);
    unsigned short colours[2][16][3];
    for (int s = 0; s < mode->subsets; s++) {
        for (int i = 0; i < 1 << indexBits; i++) {
            int w = weights[i];
            for (int c = 0; c < 3; c++) {
                const int a = endpoints[2 * s][c];
                const int b = endpoints[2 * s + 1][c];
                int sum = (64 - w) * a + w * b + 32;
                int value = isSigned ? floorDiv64(sum) : sum >> 6;
                colours[s][i][c] = static_cast<unsigned short>(finishUnquantize(value, isSigned));
            }
        }
    }
    for (int i = 0; i < 16; i++)
        std::memcpy(halves[i], colours[subsetOf(mode->subsets, partition, i)][indices[i]],
                    sizeof halves[i]);
}

// Decodes a BC6H block into tile, signed or not: its half floats clamped to 8 bits.
template <bool isSigned>
void decodeBc6(const unsigned char* block, unsigned char* tile)
{
    unsigned short halves[16][3];
    decodeBc6Halves<isSigned>(block, halves);
    for (int i = 0; i < 16; i++) {
        for (int c = 0; c < 3; c++)
            tile[4 * i + c] = halfToByte(halves[i][c]);
        tile[4 * i + 3] = 255;
    }
}


using BlockFunction = void (*)(const unsigned char* block, unsigned char* tile);

// Returns the decoder of one block of format, or null for a value outside the enumeration.
BlockFunction blockFunction(BlockFormat format)
{
    switch (format) {
    case BlockFormat::bc1: return decodeBc1;
    case BlockFormat::bc2: return decodeBc2;
    case BlockFormat::bc3: return decodeBc3;
    case BlockFormat::bc4: return decodeBc4<false>;
    case BlockFormat::bc4s: return decodeBc4<true>;
    case BlockFormat::bc5: return decodeBc5<false>;
    case BlockFormat::bc5s: return decodeBc5<true>;
    case BlockFormat::bc6h: return decodeBc6<false>;
    case BlockFormat::bc6hs: return decodeBc6<true>;
    case BlockFormat::bc7: return decodeBc7;
    }
    return nullptr;
}

// Returns the name of format in reasons.
const char* formatName(BlockFormat format)
{
    switch (format) {
    case BlockFormat::bc1: return "BC1";
    case BlockFormat::bc2: return "BC2";
    case BlockFormat::bc3: return "BC3";
    case BlockFormat::bc4: return "BC4";
    case BlockFormat::bc4s: return "BC4 signed";
    case BlockFormat::bc5: return "BC5";
    case BlockFormat::bc5s: return "BC5 signed";
    case BlockFormat::bc6h: return "BC6H";
    case BlockFormat::bc6hs: return "BC6H signed";
    case BlockFormat::bc7: return "BC7";
    }
    return "blocks";
}

} // namespace

int blockBytes(BlockFormat format)
{
    switch (format) {
    case BlockFormat::bc1:
    case BlockFormat::bc4:
    case BlockFormat::bc4s:
        return 8;
    default:
        return 16;
    }
}

bool decodeBc6hHalves(bool isSigned, const unsigned char* blocks, size_t size, int width,
                      int height, unsigned short* rgb)
{
    const BlockFormat format = isSigned ? BlockFormat::bc6hs : BlockFormat::bc6h;
    if (width <= 0 || height <= 0) {
        setError("%s: %d x %d texels is not a picture", formatName(format), width, height);
        return false;
    }
    size_t across = (static_cast<size_t>(width) + 3) / 4;
    size_t down = (static_cast<size_t>(height) + 3) / 4;
    if (size / 16 / across < down) {
        setError("%s: %d x %d texels need %zu bytes of blocks, %zu given", formatName(format),
                 width, height, across * down * 16, size);
        return false;
    }
    const size_t rowValues = static_cast<size_t>(width) * 3;
    unsigned short halves[16][3];
    const unsigned char* block = blocks;
    for (size_t by = 0; by < down; by++) {
        const size_t rows = by + 1 < down ? 4 : static_cast<size_t>(height) - 4 * by;
        for (size_t bx = 0; bx < across; bx++, block += 16) {
            if (isSigned)
                decodeBc6Halves<true>(block, halves);
            else
                decodeBc6Halves<false>(block, halves);
            const size_t columns = bx + 1 < across ? 4 : static_cast<size_t>(width) - 4 * bx;
            for (size_t y = 0; y < rows; y++) {
                unsigned short* out = rgb + (4 * by + y) * rowValues + 4 * bx * 3;
                std::memcpy(out, halves[4 * y], columns * 3 * sizeof(unsigned short));
            }
        }
    }
    return true;
}

bool decodeBlocks(BlockFormat format, const unsigned char* blocks, size_t size, int width,
                  int height, unsigned char* rgba)
{
    BlockFunction decodeBlock = blockFunction(format);
    if (!decodeBlock) {
        setError("blocks: unknown block format %d", static_cast<int>(format));
        return false;
    }
    if (width <= 0 || height <= 0) {
        setError("%s: %d x %d texels is not a picture", formatName(format), width, height);
        return false;
    }
    size_t across = (static_cast<size_t>(width) + 3) / 4;
    size_t down = (static_cast<size_t>(height) + 3) / 4;
    size_t bytes = static_cast<size_t>(blockBytes(format));
    if (size / bytes / across < down) {
        setError("%s: %d x %d texels need %zu bytes of blocks, %zu given", formatName(format),
                 width, height, across * down * bytes, size);
        return false;
    }
    size_t rowBytes = static_cast<size_t>(width) * 4;
    unsigned char tile[tileBytes];
    const unsigned char* block = blocks;
    for (size_t by = 0; by < down; by++) {
        int rows = static_cast<int>(by + 1 < down ? 4 : height - 4 * by);
        unsigned char* rowStart = rgba + 4 * by * rowBytes;
        for (size_t bx = 0; bx < across; bx++, block += bytes) {
            decodeBlock(block, tile);
            size_t columns = bx + 1 < across ? 4 : static_cast<size_t>(width) - 4 * bx;
            unsigned char* out = rowStart + 16 * bx;
            for (int y = 0; y < rows; y++)
                std::memcpy(out + y * rowBytes, tile + 16 * y, 4 * columns);
        }
    }
    return true;
}

} // namespace vitrel
