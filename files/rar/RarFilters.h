#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

// The standard filters of RAR 2.9 to 4. The format carries each filter as a program for a
// small virtual machine; the readers of the format recognise the handful of programs RAR
// itself writes by their length and CRC-32 and run the transform they stand for, and so does
// this one. Any other program is not run: the member is refused.
enum class RarFilterKind {
    unknown,
    e8,       // x86 CALL targets made relative again
    e8e9,     // x86 CALL and JMP targets made relative again
    itanium,  // IA-64 branch targets made relative again
    delta,    // bytes of interleaved channels stored as differences
    rgb,      // 24-bit pixels stored as differences from a predictor
    audio,    // audio samples stored as differences from an adaptive predictor
};

// The filter machine's memory: a filter's block is at most this long.
constexpr std::size_t rarFilterMemorySize = 0x40000;

// Identifies a filter program (its first byte is the XOR of the others) by length and CRC-32.
RarFilterKind identifyRarFilter(const unsigned char* program, std::size_t size);

// Runs a filter over the block of length bytes (at most rarFilterMemorySize) at the start of
// memory, which holds rarFilterMemorySize bytes and 16 more. registers are the
// seven values the stream gives the filter (channels, width and so on); fileOffset is where
// the block starts in its member. Returns the offset in memory of the filtered block, which has
// the same length: 0 for the filters that work in place, length for the others. A filter
// whose parameters do not fit its block leaves the block as it is (as the format's readers do).
std::size_t runRarFilter(RarFilterKind kind, unsigned char* memory, std::uint32_t length,
                         const std::uint32_t* registers, std::uint32_t fileOffset);

} // namespace rar
} // namespace vitrel
