#include "files/rar/RarFilters.h"

#include "files/archive/Crc32.h"

#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace rar {

namespace {

// The programs RAR writes for its standard filters, by length and CRC-32.
struct KnownProgram {
    std::size_t size;
    std::uint32_t crc;
    RarFilterKind kind;
};

constexpr KnownProgram knownPrograms[] = {
    {53, 0xad576887u, RarFilterKind::e8},     {57, 0x3cd7e57eu, RarFilterKind::e8e9},
    {120, 0x3769893fu, RarFilterKind::itanium}, {29, 0x0e06077du, RarFilterKind::delta},
    {149, 0x1c2c5dc8u, RarFilterKind::rgb},    {216, 0xbc85e701u, RarFilterKind::audio},
};

constexpr std::uint32_t x86AddressSpace = 0x1000000; // the span of absolute targets, 16 MiB
constexpr unsigned maxDeltaChannels = 1024;
constexpr unsigned maxAudioChannels = 128;

std::uint32_t load32le(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

void store32le(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// Turns the absolute targets of CALL (and, with jumps set, JMP) instructions back into the
// relative ones the code had; the filter made them absolute so that repeated calls compress.
void undoX86(unsigned char* data, std::uint32_t length, std::uint32_t fileOffset, bool jumps)
{
    if (length < 4)
        return;
    for (std::uint32_t i = 0; i + 4 < length;) {
        unsigned char opcode = data[i++];
        if (opcode != 0xe8 && !(jumps && opcode == 0xe9))
            continue;
        const std::uint32_t offset = i + fileOffset;
        const std::uint32_t address = load32le(data + i);
        if (address & 0x80000000u) {
            if (((address + offset) & 0x80000000u) == 0)
                store32le(data + i, address + x86AddressSpace);
        } else if ((address - x86AddressSpace) & 0x80000000u) {
            store32le(data + i, address - offset);
        }
        i += 4;
    }
}

// Reads count bits (at most 25) at bit position at of a 16-byte IA-64 bundle, lowest first.
std::uint32_t bundleBits(const unsigned char* bundle, unsigned at, unsigned count)
{
    std::uint32_t bits = load32le(bundle + at / 8) >> (at % 8);
    return bits & (0xffffffffu >> (32 - count));
}

void setBundleBits(unsigned char* bundle, std::uint32_t value, unsigned at, unsigned count)
{
    unsigned char* p = bundle + at / 8;
    const unsigned shift = at % 8;
    std::uint32_t mask = ~((0xffffffffu >> (32 - count)) << shift);
    std::uint32_t word = (load32le(p) & mask) | (value << shift);
    store32le(p, word);
}

// Turns the absolute targets of IA-64 branches back into relative ones: in each bundle whose
// template holds branch slots, a slot with opcode 5 has its 20-bit target adjusted.
void undoItanium(unsigned char* data, std::uint32_t length, std::uint32_t fileOffset)
{
    static const unsigned char slotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    if (length < 21)
        return;
    std::uint32_t bundleNumber = fileOffset >> 4;
    for (std::uint32_t at = 0; at < length - 21; at += 16, ++bundleNumber) {
        unsigned char* bundle = data + at;
        int templateIndex = (bundle[0] & 0x1f) - 0x10;
        if (templateIndex < 0)
            continue;
        unsigned mask = slotMasks[templateIndex];
        for (unsigned slot = 0; slot < 3; ++slot) {
            if (!(mask & (1u << slot)))
                continue;
            unsigned start = slot * 41 + 5;
            if (bundleBits(bundle, start + 37, 4) != 5)
                continue;
            std::uint32_t target = bundleBits(bundle, start + 13, 20);
            setBundleBits(bundle, (target - bundleNumber) & 0xfffff, start + 13, 20);
        }
    }
}

// Interleaves the channels stored one after another, each as running differences.
bool undoDelta(unsigned char* memory, std::uint32_t length, std::uint32_t channels)
{
    if (length > rarFilterMemorySize / 2 || channels == 0 || channels > maxDeltaChannels)
        return false;
    const unsigned char* source = memory;
    unsigned char* out = memory + length;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        unsigned char previous = 0;
        for (std::uint32_t i = channel; i < length; i += channels) {
            previous = static_cast<unsigned char>(previous - *source++);
            out[i] = previous;
        }
    }
    return true;
}

// Restores 24-bit pixels in rows of width bytes: each byte was stored as its difference from
// the Paeth-like prediction of its left, upper and upper-left neighbours in its channel, and
// red and blue were stored as differences from green.
bool undoRgb(unsigned char* memory, std::uint32_t length, std::uint32_t widthRegister,
             std::uint32_t redPosition)
{
    const std::uint32_t width = widthRegister - 3;
    if (length > rarFilterMemorySize / 2 || length < 3 || width > length || redPosition > 2)
        return false;
    const unsigned char* source = memory;
    unsigned char* out = memory + length;
    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        unsigned previous = 0;
        for (std::uint32_t i = channel; i < length; i += 3) {
            unsigned predicted = previous;
            if (i >= width + 3) {
                const unsigned upper = out[i - width];
                const unsigned upperLeft = out[i - width - 3];
                const unsigned guess = previous + upper - upperLeft;
                const int fromLeft = std::abs(int(guess - previous));
                const int fromUpper = std::abs(int(guess - upper));
                const int fromUpperLeft = std::abs(int(guess - upperLeft));
                if (fromLeft <= fromUpper && fromLeft <= fromUpperLeft)
                    predicted = previous;
                else if (fromUpper <= fromUpperLeft)
                    predicted = upper;
                else
                    predicted = upperLeft;
            }
            previous = static_cast<unsigned char>(predicted - *source++);
            out[i] = static_cast<unsigned char>(previous);
        }
    }
    for (std::uint32_t i = redPosition; i + 2 < length; i += 3) {
        out[i] = static_cast<unsigned char>(out[i] + out[i + 1]);
        out[i + 2] = static_cast<unsigned char>(out[i + 2] + out[i + 1]);
    }
    return true;
}

// Restores one channel of audio: each byte was stored as its difference from a linear
// prediction over the last deltas whose three weights adapt every 32 bytes toward whichever
// change would have predicted best.
void undoAudioChannel(const unsigned char*& source, unsigned char* out, std::uint32_t length,
                      std::uint32_t channel, std::uint32_t channels)
{
    unsigned previous = 0;
    int previousDelta = 0;
    int d1 = 0, d2 = 0, d3 = 0;
    int k1 = 0, k2 = 0, k3 = 0;
    unsigned errors[7] = {};
    for (std::uint32_t i = channel, n = 0; i < length; i += channels, ++n) {
        d3 = d2;
        d2 = previousDelta - d1;
        d1 = previousDelta;
        unsigned predicted = 8 * previous + k1 * d1 + k2 * d2 + k3 * d3;
        predicted = (predicted >> 3) & 0xff;
        const unsigned stored = *source++;
        predicted -= stored;
        out[i] = static_cast<unsigned char>(predicted);
        previousDelta = static_cast<signed char>(predicted - previous);
        previous = predicted & 0xff;
        const int d = static_cast<int>(static_cast<unsigned>(static_cast<signed char>(stored)) << 3);
        errors[0] += std::abs(d);
        errors[1] += std::abs(d - d1);
        errors[2] += std::abs(d + d1);
        errors[3] += std::abs(d - d2);
        errors[4] += std::abs(d + d2);
        errors[5] += std::abs(d - d3);
        errors[6] += std::abs(d + d3);
        if ((n & 0x1f) != 0)
            continue;
        unsigned best = errors[0], bestIndex = 0;
        errors[0] = 0;
        for (unsigned j = 1; j < 7; ++j) {
            if (errors[j] < best) {
                best = errors[j];
                bestIndex = j;
            }
            errors[j] = 0;
        }
        switch (bestIndex) {
        case 1: if (k1 >= -16) --k1; break;
        case 2: if (k1 < 16) ++k1; break;
        case 3: if (k2 >= -16) --k2; break;
        case 4: if (k2 < 16) ++k2; break;
        case 5: if (k3 >= -16) --k3; break;
        case 6: if (k3 < 16) ++k3; break;
        default: break;
        }
    }
}

bool undoAudio(unsigned char* memory, std::uint32_t length, std::uint32_t channels)
{
    if (length > rarFilterMemorySize / 2 || channels == 0 || channels > maxAudioChannels)
        return false;
    const unsigned char* source = memory;
    for (std::uint32_t channel = 0; channel < channels; ++channel)
        undoAudioChannel(source, memory + length, length, channel, channels);
    return true;
}

} // namespace

RarFilterKind identifyRarFilter(const unsigned char* program, std::size_t size)
{
    if (size == 0)
        return RarFilterKind::unknown;
    unsigned char check = 0;
    for (std::size_t i = 1; i < size; ++i)
        check ^= program[i];
    if (check != program[0])
        return RarFilterKind::unknown;
    const std::uint32_t crc = archive::crc32Of(program, size);
    for (const KnownProgram& known : knownPrograms) {
        if (known.size == size && known.crc == crc)
            return known.kind;
    }
    return RarFilterKind::unknown;
}

std::size_t runRarFilter(RarFilterKind kind, unsigned char* memory, std::uint32_t length,
                         const std::uint32_t* registers, std::uint32_t fileOffset)
{
    switch (kind) {
    case RarFilterKind::e8:
    case RarFilterKind::e8e9:
        undoX86(memory, length, fileOffset, kind == RarFilterKind::e8e9);
        return 0;
    case RarFilterKind::itanium:
        undoItanium(memory, length, fileOffset);
        return 0;
    case RarFilterKind::delta:
        return undoDelta(memory, length, registers[0]) ? length : 0;
    case RarFilterKind::rgb:
        return undoRgb(memory, length, registers[0], registers[1]) ? length : 0;
    case RarFilterKind::audio:
        return undoAudio(memory, length, registers[0]) ? length : 0;
    case RarFilterKind::unknown:
        break;
    }
    return 0;
}

} // namespace rar
} // namespace vitrel
