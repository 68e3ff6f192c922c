#include "support/Rar20Writer.h"

#include <zlib.h>

#include <algorithm>
#include <random>

namespace vitrel {
namespace test {

namespace {

constexpr unsigned mainSymbols = 298;
constexpr unsigned distanceSymbols = 48;
constexpr unsigned lengthSymbols = 28;
constexpr unsigned audioSymbols = 257;
constexpr unsigned bitLengthSymbols = 19;

constexpr unsigned lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224};
constexpr unsigned lengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr unsigned shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr unsigned shortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

unsigned distanceBase(unsigned d)
{
    static const unsigned bases[48] = {
        0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
        64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
        4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
        262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
    return bases[d];
}

unsigned distanceExtra(unsigned d)
{
    return d < 4 ? 0 : std::min(16u, d / 2 - 1);
}

class BitWriter {
public:
    void put(std::uint32_t value, unsigned bits)
    {
        for (unsigned k = bits; k-- > 0;) {
            current = static_cast<unsigned char>((current << 1) | ((value >> k) & 1));
            if (++used == 8) {
                bytes += static_cast<char>(current);
                current = 0;
                used = 0;
            }
        }
    }

    // The bytes written, the last one filled with zero bits.
    std::string finish()
    {
        std::string out = bytes;
        if (used)
            out += static_cast<char>(current << (8 - used));
        return out;
    }

private:
    std::string bytes;
    unsigned char current = 0;
    unsigned used = 0;
};

// The code lengths of a complete code for count symbols: as even as can be.
std::vector<unsigned> evenLengths(unsigned count)
{
    unsigned bits = 0;
    while ((1u << bits) < count)
        ++bits;
    const unsigned shorter = (1u << bits) - count;
    std::vector<unsigned> lengths(count, bits);
    for (unsigned s = 0; s < shorter; ++s)
        lengths[s] = bits - 1;
    return lengths;
}

// The canonical codes of the lengths: shorter first, lower symbols first within a length.
std::vector<std::uint32_t> codesOf(const std::vector<unsigned>& lengths)
{
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t code = 0;
    for (unsigned bits = 1; bits <= 15; ++bits) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == bits)
                codes[s] = code++;
        }
        code <<= 1;
    }
    return codes;
}

struct Code {
    std::vector<unsigned> lengths;
    std::vector<std::uint32_t> codes;

    explicit Code(unsigned count) : lengths(evenLengths(count)), codes(codesOf(lengths)) {}
    void put(BitWriter& out, unsigned symbol) const { out.put(codes[symbol], lengths[symbol]); }
};

// Writes one stream, keeping what the reader keeps between members of a solid run.
class StreamWriter {
public:
    std::string write(const Rar20StreamShape& shape, std::mt19937& random)
    {
        BitWriter out;
        std::size_t made = 0;
        if (!tablesSent)
            sendTables(out, shape, random, shape.lz ? 0 : shape.audioChannels);
        while (made < shape.size) {
            const std::size_t left = shape.size - made;
            if (shape.switchTables && random() % 400 == 0) {
                switchTables(out);
                sendTables(out, shape, random, nextMode(shape, random));
                continue;
            }
            if (audioChannels) {
                audio.put(out, random() % 256);
                ++made;
                ++produced;
                continue;
            }
            made += lzStep(out, random, left);
        }
        return out.finish();
    }

private:
    unsigned nextMode(const Rar20StreamShape& shape, std::mt19937& random)
    {
        if (!shape.lz)
            return shape.audioChannels;
        if (shape.audioChannels == 0)
            return 0;
        return random() % 2 ? shape.audioChannels : 0;
    }

    void switchTables(BitWriter& out)
    {
        if (audioChannels)
            audio.put(out, 256);
        else
            main.put(out, 269);
    }

    // Sends tables for the LZ mode (channels 0) or the multimedia mode, all lengths fresh.
    void sendTables(BitWriter& out, const Rar20StreamShape&, std::mt19937&, unsigned channels)
    {
        out.put(channels ? 2 : 0, 2);
        std::vector<unsigned> lengths;
        if (channels) {
            out.put(channels - 1, 2);
            for (unsigned c = 0; c < channels; ++c) {
                std::vector<unsigned> one = audio.lengths;
                lengths.insert(lengths.end(), one.begin(), one.end());
            }
        } else {
            lengths = main.lengths;
            lengths.insert(lengths.end(), distance.lengths.begin(), distance.lengths.end());
            lengths.insert(lengths.end(), length.lengths.begin(), length.lengths.end());
        }
        for (unsigned s = 0; s < bitLengthSymbols; ++s)
            out.put(bitLength.lengths[s], 4);
        for (unsigned value : lengths)
            bitLength.put(out, value);
        audioChannels = channels;
        tablesSent = true;
    }

    void remember(unsigned distance)
    {
        recent[recentIndex++ & 3] = distance;
        lastDistance = distance;
    }

    // Writes one LZ symbol (with its extra bits); returns the bytes it makes.
    std::size_t lzStep(BitWriter& out, std::mt19937& random, std::size_t left)
    {
        const unsigned kind = random() % 10;
        if (produced < 300 || left < 300 || kind < 4) {
            main.put(out, random() % 256);
            ++produced;
            return 1;
        }
        if (kind < 6) {
            // A short match.
            unsigned n = random() % 8;
            unsigned extra = random() % (1u << shortExtra[n]);
            unsigned d = shortBase[n] + 1 + extra;
            main.put(out, 261 + n);
            out.put(extra, shortExtra[n]);
            remember(d);
            lastLength = 2;
            produced += 2;
            return 2;
        }
        if (kind == 6 && lastLength > 0) {
            main.put(out, 256);
            remember(lastDistance);
            produced += lastLength;
            return lastLength;
        }
        if (kind == 7 && recentIndex >= 4) {
            unsigned k = 1 + random() % 4;
            unsigned d = recent[(recentIndex - k) & 3];
            unsigned n = random() % 28;
            unsigned extra = random() % (1u << lengthExtra[n]);
            unsigned len = lengthBase[n] + 2 + extra + (d >= 0x101) + (d >= 0x2000) + (d >= 0x40000);
            main.put(out, 256 + k);
            length.put(out, n);
            out.put(extra, lengthExtra[n]);
            remember(d);
            lastLength = len;
            produced += len;
            return len;
        }
        // A match with a new distance, within what is made.
        unsigned dn;
        do {
            dn = random() % distanceSymbols;
        } while (distanceBase(dn) + 1 > produced);
        const unsigned dExtraBits = distanceExtra(dn);
        unsigned dExtra = dExtraBits ? random() % (1u << dExtraBits) : 0;
        unsigned d = distanceBase(dn) + 1 + dExtra;
        if (d > produced) {
            dExtra = 0;
            d = distanceBase(dn) + 1;
        }
        unsigned n = random() % 28;
        unsigned extra = random() % (1u << lengthExtra[n]);
        unsigned len = lengthBase[n] + 3 + extra + (d >= 0x2000) + (d >= 0x40000);
        main.put(out, 270 + n);
        out.put(extra, lengthExtra[n]);
        distance.put(out, dn);
        out.put(dExtra, dExtraBits);
        remember(d);
        lastLength = len;
        produced += len;
        return len;
    }

    Code main{mainSymbols};
    Code distance{distanceSymbols};
    Code length{lengthSymbols};
    Code audio{audioSymbols};
    Code bitLength{bitLengthSymbols};
    bool tablesSent = false;
    unsigned audioChannels = 0;
    std::size_t produced = 0;
    unsigned recent[4] = {};
    unsigned recentIndex = 0;
    unsigned lastDistance = 0;
    unsigned lastLength = 0;
};

void putLe(std::string& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string block(const std::string& rest)
{
    std::string out;
    putLe(out, crc32(0, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size())) & 0xFFFF, 2);
    return out + rest;
}

} // namespace

std::vector<std::string> rar20Streams(const std::vector<Rar20StreamShape>& shapes)
{
    std::vector<std::string> streams;
    StreamWriter writer;
    std::mt19937 random(shapes.empty() ? 1 : shapes.front().seed);
    for (const Rar20StreamShape& shape : shapes)
        streams.push_back(writer.write(shape, random));
    return streams;
}

std::string rar20Archive(const std::vector<std::string>& packed, const std::vector<std::size_t>& sizes,
                         const std::vector<std::uint32_t>& crcs, bool solid)
{
    std::string archive("Rar!\x1A\x07\x00", 7);
    std::string main("\x73", 1);
    putLe(main, solid ? 0x08 : 0, 2);
    putLe(main, 13, 2);
    main.append(6, '\0');
    archive += block(main);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const std::string name = "m" + std::to_string(i);
        const unsigned flags = 0x8000 | 0x80 /* 1 MiB dictionary */ | (solid && i > 0 ? 0x10 : 0);
        std::string header("\x74", 1);
        putLe(header, flags, 2);
        putLe(header, 32 + name.size(), 2);
        putLe(header, packed[i].size(), 4);
        putLe(header, sizes[i], 4);
        header += '\x03';
        putLe(header, crcs[i], 4);
        putLe(header, 0x5A210000, 4);
        header += '\x14';  // version 2.0
        header += '\x33';  // normal compression
        putLe(header, name.size(), 2);
        putLe(header, 0100644, 4);
        header += name;
        archive += block(header) + packed[i];
    }
    archive += block(std::string("\x7B\x00\x40\x07\x00", 5));
    return archive;
}

} // namespace test
} // namespace vitrel
