#include "files/rar/Rar20Unpacker.h"

#include "files/rar/MemberBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace vitrel {
namespace rar {

namespace {

// The alphabets of the four kinds of table the stream sends.
constexpr unsigned mainSymbols = 298;     // 256 literals, 13 repeats and table switches, 28 lengths
constexpr unsigned distanceSymbols = 48;
constexpr unsigned lengthSymbols = 28;    // lengths of matches at a recent distance
constexpr unsigned audioSymbols = 257;    // 256 prediction errors and the table switch
constexpr unsigned bitLengthSymbols = 19; // the code that codes the other tables' lengths
constexpr unsigned largestTable = audioSymbols * 4;
constexpr unsigned maxCodeBits = 15;
constexpr unsigned quickBits = 9;

// Main symbols: 0-255 literals, 256 the last match again, 257-260 a recent distance with a
// new length, 261-268 a short match, 269 new tables, 270-297 a match with a new distance.
constexpr unsigned repeatLast = 256;
constexpr unsigned firstRecent = 257;
constexpr unsigned firstShort = 261;
constexpr unsigned newTables = 269;
constexpr unsigned firstMatch = 270;
constexpr unsigned audioNewTables = 256;

// Match lengths, distances and short distances: a base and a count of extra bits.
constexpr unsigned lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224};
constexpr unsigned char lengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr unsigned distanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr unsigned char distanceExtra[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                             5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                             11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr unsigned shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr unsigned char shortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Reads the packed bytes as a stream of bits, the first in the top bit of each byte. Bits past
// the end read as zero; overrun() tells when the stream used more than it holds.
class BitReader {
public:
    void start(const unsigned char* bytes, std::size_t size)
    {
        data = bytes;
        count = size;
        position = 0;
    }

    // The next 16 bits, without moving past them.
    unsigned peek16() const
    {
        const std::size_t at = position >> 3;
        std::uint32_t window;
        if (count >= 3 && at <= count - 3) {
            window = (std::uint32_t(data[at]) << 16) | (std::uint32_t(data[at + 1]) << 8) | data[at + 2];
        } else {
            window = 0;
            for (std::size_t k = 0; k < 3; ++k)
                window = (window << 8) | (at + k < count ? data[at + k] : 0u);
        }
        return (window >> (8 - (position & 7))) & 0xFFFF;
    }

    void skip(unsigned bits) { position += bits; }

    // Reads bits (at most 16) as a number.
    unsigned take(unsigned bits)
    {
        const unsigned value = peek16() >> (16 - bits);
        position += bits;
        return value;
    }

    bool overrun() const { return position > count * 8; }
    std::size_t bitsLeft() const { return position >= count * 8 ? 0 : count * 8 - position; }

private:
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    std::size_t position = 0;
};

// A canonical Huffman code, made from the code length of each symbol (0: not used): shorter
// codes first, and among codes of one length, lower symbols first.
class HuffmanCode {
public:
    // Makes the code; false when the lengths describe more codes than the bits allow.
    bool make(const unsigned char* lengths, unsigned symbolCount)
    {
        unsigned counts[maxCodeBits + 1] = {};
        for (unsigned s = 0; s < symbolCount; ++s)
            ++counts[lengths[s]];
        counts[0] = 0;
        unsigned code = 0;
        unsigned offsets[maxCodeBits + 2] = {};
        for (unsigned bits = 1; bits <= maxCodeBits; ++bits) {
            code += counts[bits];
            if (code > (1u << bits))
                return false;
            // Codes of this length end below limits[bits], left-aligned in 16 bits.
            limits[bits] = code << (16 - bits);
            firstIndex[bits] = offsets[bits];
            offsets[bits + 1] = offsets[bits] + counts[bits];
            code <<= 1;
        }
        used = offsets[maxCodeBits + 1];
        unsigned next[maxCodeBits + 1];
        std::copy(offsets, offsets + maxCodeBits + 1, next);
        for (unsigned s = 0; s < symbolCount; ++s) {
            if (lengths[s])
                sorted[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }
        fillQuickTable();
        return true;
    }

    // Reads one symbol; sets bad when the bits are no code of this table.
    unsigned decode(BitReader& bits, bool& bad) const
    {
        const unsigned value = bits.peek16();
        const Quick& quick = quickTable[value >> (16 - quickBits)];
        if (quick.bits) {
            bits.skip(quick.bits);
            return quick.symbol;
        }
        for (unsigned length = quickBits + 1; length <= maxCodeBits; ++length) {
            if (value < limits[length]) {
                bits.skip(length);
                return symbolAt(value, length, bad);
            }
        }
        bad = true;
        bits.skip(maxCodeBits);
        return 0;
    }

private:
    struct Quick {
        std::uint16_t symbol;
        unsigned char bits; // 0: the code is longer than quickBits
    };

    // The symbol of the code of length bits at the top of value (value below limits[bits]).
    unsigned symbolAt(unsigned value, unsigned length, bool& bad) const
    {
        const unsigned index = firstIndex[length] + ((value - lowestOf(length)) >> (16 - length));
        if (index >= used) {
            bad = true;
            return 0;
        }
        return sorted[index];
    }

    // The first code of the given length, left-aligned in 16 bits.
    unsigned lowestOf(unsigned length) const
    {
        return length == 1 ? 0 : limits[length - 1];
    }

    // Fills the table of codes no longer than quickBits: each covers the entries that start
    // with it. Canonical codes cover a prefix of the table; the entries after it are left to
    // the slow path.
    void fillQuickTable()
    {
        Quick* entry = quickTable;
        for (unsigned length = 1; length <= quickBits; ++length) {
            const unsigned count = (limits[length] - lowestOf(length)) >> (16 - length);
            const unsigned span = 1u << (quickBits - length);
            for (unsigned k = 0; k < count; ++k) {
                const Quick quick = {sorted[firstIndex[length] + k], static_cast<unsigned char>(length)};
                entry = std::fill_n(entry, span, quick);
            }
        }
        std::fill(entry, std::end(quickTable), Quick{0, 0});
    }

    // Set by make, which every use follows.
    unsigned limits[maxCodeBits + 1];
    unsigned firstIndex[maxCodeBits + 1];
    std::uint16_t sorted[largestTable];
    unsigned used = 0;
    Quick quickTable[1u << quickBits];
};

// The predictor of one sound channel: the byte is guessed from the last one and the recent
// differences with adaptive weights, and the stream codes the error of the guess.
struct AudioChannel {
    int weights[5] = {};
    int differences[4] = {};  // the latest differences, the newest first
    int lastDelta = 0;
    unsigned errors[11] = {}; // what each weight's change would have saved, over 32 bytes
    unsigned byteCount = 0;
    int lastByte = 0;

    // Turns one coded error into the byte; crossDelta is the last difference of any channel.
    unsigned char decode(int coded, int& crossDelta)
    {
        ++byteCount;
        differences[3] = differences[2];
        differences[2] = differences[1];
        differences[1] = lastDelta - differences[0];
        differences[0] = lastDelta;
        int guess = 8 * lastByte + weights[0] * differences[0] + weights[1] * differences[1] +
                    weights[2] * differences[2] + weights[3] * differences[3] +
                    weights[4] * crossDelta;
        guess = (guess >> 3) & 0xFF;
        const unsigned value = static_cast<unsigned>(guess - coded);
        const int error = static_cast<signed char>(coded) * 8;
        errors[0] += static_cast<unsigned>(std::abs(error));
        const int others[5] = {differences[0], differences[1], differences[2], differences[3], crossDelta};
        for (int k = 0; k < 5; ++k) {
            errors[1 + 2 * k] += static_cast<unsigned>(std::abs(error - others[k]));
            errors[2 + 2 * k] += static_cast<unsigned>(std::abs(error + others[k]));
        }
        crossDelta = lastDelta = static_cast<signed char>(value - static_cast<unsigned>(lastByte));
        // The byte's predecessor is kept as the difference left it, not cut to 8 bits.
        lastByte = static_cast<int>(value);
        if ((byteCount & 0x1F) == 0)
            adapt();
        return static_cast<unsigned char>(value);
    }

    // Moves the weight whose change would have saved the most one step that way.
    void adapt()
    {
        unsigned least = errors[0];
        unsigned best = 0;
        errors[0] = 0;
        for (unsigned k = 1; k < 11; ++k) {
            if (errors[k] < least) {
                least = errors[k];
                best = k;
            }
            errors[k] = 0;
        }
        if (best == 0)
            return;
        int& weight = weights[(best - 1) / 2];
        if (best % 2 == 1) {
            if (weight >= -16)
                --weight;
        } else if (weight < 16) {
            ++weight;
        }
    }
};

} // namespace

// Everything the stream keeps from member to member of a solid stream.
struct Rar20Unpacker::State {
    std::size_t windowSize;
    std::unique_ptr<unsigned char[]> window;
    std::size_t windowPosition = 0;
    std::uint64_t streamBytes = 0; // bytes put since the stream started: the window holds
                                   // no more of them than that

    BitReader bits;
    HuffmanCode mainCode, distanceCode, lengthCode;
    HuffmanCode audioCodes[4];
    unsigned char previousLengths[largestTable] = {};
    bool tablesRead = false;
    bool audio = false;
    unsigned channels = 1;
    unsigned channel = 0;
    AudioChannel audioChannels[4];
    int crossDelta = 0;

    unsigned recentDistances[4] = {};
    unsigned recentIndex = 0;
    unsigned lastDistance = 0;
    unsigned lastLength = 0;

    // The member being unpacked: its size, the bytes made so far, and where they go.
    std::size_t wanted = 0;
    std::size_t produced = 0;
    std::size_t flushedAt = 0; // window position of the first byte not yet sent
    std::size_t unsent = 0;
    MemberBlock* out = nullptr;
    bool outFailed = false;
    bool damaged = false;

    explicit State(std::size_t size) : windowSize(size) {}

    void reset()
    {
        std::memset(previousLengths, 0, sizeof previousLengths);
        tablesRead = false;
        audio = false;
        channels = 1;
        channel = 0;
        for (AudioChannel& c : audioChannels)
            c = AudioChannel();
        crossDelta = 0;
        std::fill(std::begin(recentDistances), std::end(recentDistances), 0u);
        recentIndex = 0;
        lastDistance = lastLength = 0;
        windowPosition = 0;
        streamBytes = 0;
    }

    // Sends the bytes put into the window since the last flush, as far as the member lasts.
    void flush()
    {
        while (unsent > 0) {
            const std::size_t run = std::min(unsent, windowSize - flushedAt);
            if (out && !outFailed && !out->append(window.get() + flushedAt, run))
                outFailed = true;
            flushedAt = (flushedAt + run) & (windowSize - 1);
            unsent -= run;
        }
    }

    void put(unsigned char byte)
    {
        window[windowPosition] = byte;
        windowPosition = (windowPosition + 1) & (windowSize - 1);
        ++produced;
        ++streamBytes;
        if (++unsent >= windowSize / 2)
            flush();
    }

    // Copies a match into the window; only the bytes within the member count as output.
    void copy(unsigned length, unsigned distance)
    {
        recentDistances[recentIndex++ & 3] = distance;
        lastDistance = distance;
        lastLength = length;
        const std::size_t mask = windowSize - 1;
        // Bytes from before the stream's start read as zero.
        for (unsigned k = 0; k < length && produced < wanted; ++k)
            put(distance <= streamBytes ? window[(windowPosition - distance) & mask] : 0);
    }

    bool readTables();
    bool readLengths(unsigned char* lengths, unsigned count);
    bool decodeLoop();
    void readTrailingTables();
};

// Reads the code lengths of count symbols, each sent as a change to the previous table's
// length or as a run, coded with the bit-length code that comes first.
bool Rar20Unpacker::State::readLengths(unsigned char* lengths, unsigned count)
{
    unsigned char bitLengths[bitLengthSymbols];
    for (unsigned char& length : bitLengths)
        length = static_cast<unsigned char>(bits.take(4));
    HuffmanCode bitLengthCode;
    if (!bitLengthCode.make(bitLengths, bitLengthSymbols))
        return false;
    unsigned i = 0;
    while (i < count) {
        bool bad = false;
        const unsigned symbol = bitLengthCode.decode(bits, bad);
        if (bad || bits.overrun())
            return false;
        if (symbol < 16) {
            lengths[i] = static_cast<unsigned char>((symbol + previousLengths[i]) & 0x0F);
            ++i;
        } else if (symbol == 16) {
            if (i == 0)
                return false;
            for (unsigned run = bits.take(2) + 3; run > 0 && i < count; --run, ++i)
                lengths[i] = lengths[i - 1];
        } else {
            unsigned run = symbol == 17 ? bits.take(3) + 3 : bits.take(7) + 11;
            for (; run > 0 && i < count; --run, ++i)
                lengths[i] = 0;
        }
    }
    return true;
}

// Reads a new set of tables: two bits (sound or not, and whether the lengths change the
// previous ones or start from zero), the channel count for sound, then the lengths.
bool Rar20Unpacker::State::readTables()
{
    const unsigned head = bits.take(2);
    audio = (head & 2) != 0;
    if (!(head & 1))
        std::memset(previousLengths, 0, sizeof previousLengths);
    unsigned count = mainSymbols + distanceSymbols + lengthSymbols;
    if (audio) {
        channels = bits.take(2) + 1;
        if (channel >= channels)
            channel = 0;
        count = audioSymbols * channels;
    }
    unsigned char lengths[largestTable];
    if (!readLengths(lengths, count) || bits.overrun())
        return false;
    bool made = true;
    if (audio) {
        for (unsigned c = 0; c < channels; ++c)
            made = made && audioCodes[c].make(lengths + c * audioSymbols, audioSymbols);
    } else {
        made = mainCode.make(lengths, mainSymbols) &&
               distanceCode.make(lengths + mainSymbols, distanceSymbols) &&
               lengthCode.make(lengths + mainSymbols + distanceSymbols, lengthSymbols);
    }
    std::memcpy(previousLengths, lengths, count);
    tablesRead = made;
    return made;
}

// Decodes symbols until the member is whole; false when the stream is damaged or runs out.
bool Rar20Unpacker::State::decodeLoop()
{
    bool bad = false;
    while (produced < wanted) {
        if (bits.overrun() || bad || outFailed)
            return false;
        if (audio) {
            const unsigned symbol = audioCodes[channel].decode(bits, bad);
            if (symbol == audioNewTables) {
                if (!readTables())
                    return false;
                continue;
            }
            put(audioChannels[channel].decode(static_cast<int>(symbol), crossDelta));
            if (++channel == channels)
                channel = 0;
            continue;
        }
        const unsigned symbol = mainCode.decode(bits, bad);
        if (symbol < repeatLast) {
            put(static_cast<unsigned char>(symbol));
        } else if (symbol >= firstMatch) {
            const unsigned n = symbol - firstMatch;
            unsigned length = lengthBase[n] + 3 + bits.take(lengthExtra[n]);
            const unsigned d = distanceCode.decode(bits, bad);
            if (d >= distanceSymbols)
                return false;
            unsigned distance = distanceBase[d] + 1;
            distance += distanceExtra[d] > 0 ? bits.take(distanceExtra[d]) : 0;
            length += (distance >= 0x2000) + (distance >= 0x40000);
            copy(length, distance);
        } else if (symbol == newTables) {
            if (!readTables())
                return false;
        } else if (symbol == repeatLast) {
            copy(lastLength, lastDistance);
        } else if (symbol < firstShort) {
            const unsigned distance = recentDistances[(recentIndex - (symbol - repeatLast)) & 3];
            const unsigned n = lengthCode.decode(bits, bad);
            if (n >= lengthSymbols)
                return false;
            unsigned length = lengthBase[n] + 2 + bits.take(lengthExtra[n]);
            length += (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
            copy(length, distance);
        } else {
            const unsigned n = symbol - firstShort;
            const unsigned distance = shortBase[n] + 1 + bits.take(shortExtra[n]);
            copy(2, distance);
        }
    }
    return !bad && !bits.overrun();
}

// A member may end with the switch to the tables the next member of the stream starts with.
void Rar20Unpacker::State::readTrailingTables()
{
    if (bits.bitsLeft() < 40)
        return;
    bool bad = false;
    const unsigned symbol = audio ? audioCodes[channel].decode(bits, bad) : mainCode.decode(bits, bad);
    if (!bad && symbol == (audio ? audioNewTables : newTables))
        readTables();
}

Rar20Unpacker::Rar20Unpacker(std::size_t windowSize)
{
    std::size_t size = 64 * 1024;
    while (size < windowSize && size < (std::size_t(4) << 20))
        size *= 2;
    state = std::make_unique<State>(size);
}

Rar20Unpacker::~Rar20Unpacker() = default;

bool Rar20Unpacker::unpack(const unsigned char* packed, std::size_t packedSize,
                           std::size_t unpackedSize, bool solid, MemberBlock* out)
{
    State& s = *state;
    reason = nullptr;
    if (!s.window) {
        s.window.reset(new (std::nothrow) unsigned char[s.windowSize]);
        if (!s.window) {
            reason = "out of memory";
            return false;
        }
    }
    if (!solid)
        s.reset();
    s.bits.start(packed, packedSize);
    s.wanted = unpackedSize;
    s.produced = 0;
    s.flushedAt = s.windowPosition;
    s.unsent = 0;
    s.out = out;
    s.outFailed = false;
    bool whole = (s.tablesRead || s.readTables()) && s.decodeLoop();
    s.flush();
    if (whole)
        s.readTrailingTables();
    if (!whole || s.outFailed) {
        // What the stream left is no base for the next member.
        s.tablesRead = false;
        reason = "damaged compressed data";
        return false;
    }
    return true;
}

} // namespace rar
} // namespace vitrel
