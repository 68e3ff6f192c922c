#include "JpegScans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vitrel {
namespace fuzz {

namespace {

// One Huffman table as its DHT segment gives it: code lengths' counts and the symbols.
struct HuffmanTable {
    bool defined = false;
    int counts[17] = {};
    std::uint8_t symbols[256] = {};
    int symbolCount = 0;
};

// One frame component.
struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int table = 0;  // its quantisation table
};

// The natural (row by row) place of each coefficient in zigzag order.
constexpr int naturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Returns the largest amount by which coefficient k (zigzag order) of value 1 can move a
// sample of the inverse DCT: C(u) C(v) / 4, C(0) being 1 / sqrt(2) and C(n) 1 otherwise.
double weightOf(int k)
{
    const int natural = naturalOrder[k];
    const double cu = natural % 8 == 0 ? 0.70710678 : 1.0;
    const double cv = natural / 8 == 0 ? 0.70710678 : 1.0;
    return cu * cv / 4;
}

// Both decoders clamp the inverse DCT's samples alike while they stay within this distance of
// the centre (libjpeg's range-limit table wraps around beyond it), and both hold dequantised
// coefficients alike while they fit 16 bits (stb_image keeps them in a short).
constexpr double largestSampleSwing = 500;
constexpr long largestCoefficient = 32767;

// What the headers before a scan said.
struct Frame {
    bool sequential = false;
    bool seen = false;
    int width = 0;
    int height = 0;
    int count = 0;
    Component components[4];
    int hMax = 1;
    int vMax = 1;
    HuffmanTable dc[4];
    HuffmanTable ac[4];
    int quantisation[4][64] = {};  // zigzag order
    unsigned restartInterval = 0;
    bool inRange = true;           // every block so far within both decoders' common range
};

// Reads the entropy-coded bits of one scan, stuffed zero bytes taken out; a marker or the end
// of the input ends the bits.
class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::size_t size, std::size_t at)
        : bytes(bytes), size(size), at(at)
    {
    }

    // Returns the next bit, or -1 where the data has ended.
    int bit()
    {
        if (left == 0) {
            if (at >= size || (bytes[at] == 0xFF && (at + 1 >= size || bytes[at + 1] != 0x00)))
                return -1;
            current = bytes[at];
            at += bytes[at] == 0xFF ? 2 : 1;
            left = 8;
        }
        left--;
        return (current >> left) & 1;
    }

    // Returns count bits (up to 16) as a number, or -1 where the data has ended.
    int bits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; i++) {
            const int b = bit();
            if (b < 0)
                return -1;
            value = (value << 1) | b;
        }
        return value;
    }

    // Drops the bits left of the current byte and takes the restart marker expected next;
    // false when it is not there.
    bool restart(int number)
    {
        left = 0;
        if (at + 1 >= size || bytes[at] != 0xFF || bytes[at + 1] != 0xD0 + (number & 7))
            return false;
        at += 2;
        return true;
    }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
    int current = 0;
    int left = 0;
};

// Decodes one symbol of the table; -1 for a code the table lacks or data that has ended.
// The codes of each length follow the last code of the length before, doubled.
int decodeSymbol(BitReader& reader, const HuffmanTable& table)
{
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= 16; length++) {
        const int b = reader.bit();
        if (b < 0)
            return -1;
        code = (code << 1) | b;
        const int count = table.counts[length];
        if (code - first < count) {
            const int at = index + code - first;
            return at < table.symbolCount ? table.symbols[at] : -1;
        }
        index += count;
        first = (first + count) << 1;
    }
    return -1;
}

// Returns the value of a coefficient of the given size category from its bits.
int extend(int bits, int category)
{
    return category == 0 ? 0 : bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits;
}

// Notes in the frame whether a dequantised coefficient leaves the common range, stores it in
// natural order in block, and returns the most it can move a sample.
double swingOf(long value, int k, const int* quantisation, double* block, Frame& frame)
{
    const long dequantised = value * quantisation[k];
    if (dequantised > largestCoefficient || dequantised < -largestCoefficient)
        frame.inRange = false;
    block[naturalOrder[k]] = static_cast<double>(dequantised);
    return (dequantised < 0 ? -dequantised : dequantised) * weightOf(k);
}

// Returns the largest distance from the centre of the block's samples, by the inverse DCT's
// definition (rows, then columns).
double largestSample(const double* block)
{
    static const struct Basis {
        double at[8][8];  // at[x][u]: C(u) / 2 cos((2x + 1) u pi / 16)
        Basis() : at()
        {
            for (int x = 0; x < 8; x++) {
                for (int u = 0; u < 8; u++)
                    at[x][u] = (u == 0 ? 0.70710678 : 1.0) / 2 * std::cos((2 * x + 1) * u * 3.14159265358979 / 16);
            }
        }
    } basis;
    double rows[8][8];
    for (int v = 0; v < 8; v++) {
        for (int x = 0; x < 8; x++) {
            double sum = 0;
            for (int u = 0; u < 8; u++)
                sum += basis.at[x][u] * block[v * 8 + u];
            rows[v][x] = sum;
        }
    }
    double largest = 0;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            double sum = 0;
            for (int v = 0; v < 8; v++)
                sum += basis.at[y][v] * rows[v][x];
            largest = std::max(largest, std::fabs(sum));
        }
    }
    return largest;
}

// Reads one block's codes, its DC predictor in dcPredictor; false where they cannot be read
// whole. Notes in the frame whether the block's samples can leave the common range.
bool readBlock(BitReader& reader, const HuffmanTable& dc, const HuffmanTable& ac,
               const int* quantisation, long& dcPredictor, Frame& frame)
{
    const int category = decodeSymbol(reader, dc);
    const int dcBits = category < 0 || category > 11 ? -1 : reader.bits(category);
    if (dcBits < 0)
        return false;
    dcPredictor += extend(dcBits, category);
    if (dcPredictor > largestCoefficient || dcPredictor < -largestCoefficient)
        frame.inRange = false;
    double block[64] = {};
    double swing = swingOf(dcPredictor, 0, quantisation, block, frame);
    for (int k = 1; k < 64;) {
        const int symbol = decodeSymbol(reader, ac);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4;
        const int sizeBits = symbol & 15;
        if (sizeBits == 0) {
            if (run != 15)
                break;  // end of block
            k += 16;
            continue;
        }
        k += run;
        const int acBits = k > 63 || sizeBits > 10 ? -1 : reader.bits(sizeBits);
        if (acBits < 0)
            return false;
        swing += swingOf(extend(acBits, sizeBits), k, quantisation, block, frame);
        k++;
    }
    // The bound is loose; where it does not settle the question the block is transformed.
    if (swing > largestSampleSwing && largestSample(block) > largestSampleSwing)
        frame.inRange = false;
    return true;
}

int divideUp(long long a, long long b)
{
    return static_cast<int>((a + b - 1) / b);
}

// Reads a DHT segment's tables into the frame; false when it is damaged.
bool readTables(const std::uint8_t* p, std::size_t length, Frame& frame)
{
    std::size_t at = 0;
    while (at < length) {
        if (at + 17 > length)
            return false;
        const int cls = p[at] >> 4;
        const int id = p[at] & 15;
        if (cls > 1 || id > 3)
            return false;
        HuffmanTable& table = cls == 0 ? frame.dc[id] : frame.ac[id];
        table = HuffmanTable();
        int total = 0;
        for (int i = 1; i <= 16; i++) {
            table.counts[i] = p[at + static_cast<std::size_t>(i)];
            total += table.counts[i];
        }
        at += 17;
        if (total > 256 || at + static_cast<std::size_t>(total) > length)
            return false;
        std::memcpy(table.symbols, p + at, static_cast<std::size_t>(total));
        table.symbolCount = total;
        table.defined = true;
        at += static_cast<std::size_t>(total);
    }
    return true;
}

// Reads a start-of-frame segment; false when it is damaged.
bool readFrame(const std::uint8_t* p, std::size_t length, Frame& frame)
{
    if (length < 6)
        return false;
    frame.height = (p[1] << 8) | p[2];
    frame.width = (p[3] << 8) | p[4];
    frame.count = p[5];
    if (frame.count < 1 || frame.count > 4 || length < 6 + 3 * static_cast<std::size_t>(frame.count) ||
        frame.width == 0 || frame.height == 0)
        return false;
    for (int i = 0; i < frame.count; i++) {
        Component& c = frame.components[i];
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 15;
        c.table = p[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.table > 3)
            return false;
        frame.hMax = c.h > frame.hMax ? c.h : frame.hMax;
        frame.vMax = c.v > frame.vMax ? c.v : frame.vMax;
    }
    frame.seen = true;
    return true;
}

// Reads a DQT segment's tables into the frame; false when it is damaged.
bool readQuantisation(const std::uint8_t* p, std::size_t length, Frame& frame)
{
    std::size_t at = 0;
    while (at < length) {
        const int precision = p[at] >> 4;
        const int id = p[at] & 15;
        const std::size_t bytes = precision == 0 ? 64 : 128;
        if (precision > 1 || id > 3 || at + 1 + bytes > length)
            return false;
        for (int k = 0; k < 64; k++) {
            const std::size_t from = at + 1 + (precision == 0 ? k : 2 * k);
            frame.quantisation[id][k] = precision == 0 ? p[from] : (p[from] << 8) | p[from + 1];
        }
        at += 1 + bytes;
    }
    return true;
}

// Walks the scan whose header is at p (length bytes) and whose data starts at data; false
// when its data cannot be read whole.
bool readScan(const std::uint8_t* bytes, std::size_t size, const std::uint8_t* p,
              std::size_t length, std::size_t data, Frame& frame)
{
    if (!frame.seen || length < 1)
        return false;
    const int count = p[0];
    if (count < 1 || count > 4 || length < 1 + 2 * static_cast<std::size_t>(count))
        return false;
    const Component* members[4];
    const HuffmanTable* dc[4];
    const HuffmanTable* ac[4];
    for (int i = 0; i < count; i++) {
        members[i] = nullptr;
        for (int j = 0; j < frame.count; j++) {
            if (frame.components[j].id == p[1 + 2 * i])
                members[i] = &frame.components[j];
        }
        dc[i] = &frame.dc[p[2 + 2 * i] >> 4 & 3];
        ac[i] = &frame.ac[p[2 + 2 * i] & 3];
        if (!members[i] || !dc[i]->defined || !ac[i]->defined || (p[2 + 2 * i] >> 4) > 3 ||
            (p[2 + 2 * i] & 15) > 3)
            return false;
    }
    // An interleaved scan's unit is the MCU of every member's h x v blocks; a scan of one
    // component goes block by block over that component's own extent.
    long long units = 0;
    if (count == 1) {
        const Component& c = *members[0];
        units = static_cast<long long>(divideUp(divideUp(static_cast<long long>(frame.width) * c.h, frame.hMax), 8)) *
                divideUp(divideUp(static_cast<long long>(frame.height) * c.v, frame.vMax), 8);
    } else {
        units = static_cast<long long>(divideUp(frame.width, 8 * frame.hMax)) *
                divideUp(frame.height, 8 * frame.vMax);
    }
    BitReader reader(bytes, size, data);
    int restarts = 0;
    long predictors[4] = {};
    for (long long unit = 0; unit < units; unit++) {
        if (frame.restartInterval > 0 && unit > 0 && unit % frame.restartInterval == 0) {
            if (!reader.restart(restarts++))
                return false;
            std::memset(predictors, 0, sizeof predictors);
        }
        for (int i = 0; i < count; i++) {
            const int blocks = count == 1 ? 1 : members[i]->h * members[i]->v;
            const int* quantisation = frame.quantisation[members[i]->table];
            for (int b = 0; b < blocks; b++) {
                if (!readBlock(reader, *dc[i], *ac[i], quantisation, predictors[i], frame))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

bool scansDecodeWhole(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    Frame frame;
    bool scanned = false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF) {
            at++;  // entropy-coded data, or bytes between segments: look for the next marker
            continue;
        }
        const int marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            at++;
            continue;
        }
        if (marker == 0xD9)
            break;
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        if (length < 2 || at + 2 + length > size)
            return false;
        const std::uint8_t* p = bytes + at + 4;
        const std::size_t body = length - 2;
        if (marker == 0xC0 || marker == 0xC1) {
            if (frame.seen || !readFrame(p, body, frame))
                return false;
            frame.sequential = true;
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return false;  // progressive, lossless or arithmetic-coded
        } else if (marker == 0xC4) {
            if (!readTables(p, body, frame))
                return false;
        } else if (marker == 0xDB) {
            if (!readQuantisation(p, body, frame))
                return false;
        } else if (marker == 0xDD) {
            if (body < 2)
                return false;
            frame.restartInterval = (static_cast<unsigned>(p[0]) << 8) | p[1];
        } else if (marker == 0xDA) {
            if (!frame.sequential || !readScan(bytes, size, p, body, at + 2 + length, frame))
                return false;
            scanned = true;
        }
        at += 2 + length;
    }
    return scanned && frame.inRange;
}

} // namespace fuzz
} // namespace vitrel
