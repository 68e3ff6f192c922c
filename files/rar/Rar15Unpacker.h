#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vitrel {
namespace rar {

class MemberBlock;

// Unpacks members packed with the RAR 1.5 method: an LZ77 coder over a 64 KiB window whose
// literals, match lengths, distances and flag bytes are coded with adaptive tables that are
// re-sorted as symbols are used. One unpacker serves one member, or the members of a solid
// archive in archive order, each continuing from the window and tables the previous one left.
//
// The unpacker never reads past the packed bytes it is given (bits beyond them read as zero),
// writes at most the stated size, and does at most one step per packed bit or unpacked byte,
// so a damaged or hostile stream costs no more than its own size and the size its header gives.
class Rar15Unpacker {
public:
    Rar15Unpacker();

    // Unpacks one member of unpackedSize bytes from packedSize bytes at packed into out, or
    // into nothing when out is null (an earlier member of a solid archive). With solid set, the
    // member continues the window and tables of the member unpacked before it by this
    // unpacker; otherwise it starts afresh. Returns false, with out holding what was unpacked
    // so far, when the packed data ends before the member does or out refuses the bytes.
    bool unpack(const unsigned char* packed, std::size_t packedSize, std::size_t unpackedSize,
                bool solid, MemberBlock* out);

private:
    // The next 16 bits of the packed stream, the first in the top bit.
    unsigned peekBits() const;
    void skipBits(unsigned count) { bitPosition += count; }

    // Reads one number coded with the given table of code limits and first symbols.
    unsigned decodeNumber(unsigned startBits, const unsigned* limits, const unsigned* firsts);

    // The three kinds of step, chosen by the flag bits, and the flag byte reader.
    void shortMatch();
    void longMatch();
    void literal();
    void readFlags();
    // Takes the next flag bit, reading a new flag byte when the last one is used up.
    bool nextFlag();

    // Puts one byte into the window.
    void put(unsigned char byte);
    // Copies length bytes from distance back in the window.
    void copyMatch(unsigned distance, unsigned length);
    // Sends the window's bytes not yet sent, as far as the member lasts, to the member block.
    bool flush();

    void resetTables();
    void resetStatistics();

    // The packed input of the member being unpacked.
    const unsigned char* input = nullptr;
    std::size_t inputSize = 0;
    std::size_t bitPosition = 0;

    // The window and where the next byte goes into it.
    std::unique_ptr<unsigned char[]> window;
    std::size_t windowPosition = 0;

    // The output of the member being unpacked: the bytes put so far, the member's size, the
    // bytes sent, and the bytes put since the last flush, which start at flushFrom.
    std::size_t produced = 0;
    std::size_t wanted = 0;
    std::size_t delivered = 0;
    std::size_t unflushed = 0;
    std::size_t flushFrom = 0;
    MemberBlock* sink = nullptr;
    bool sinkFailed = false;

    // The adaptive tables: entries hold a symbol in the high byte and a use count in the low.
    std::uint16_t literals[256];     // literal bytes
    std::uint16_t longDistances[256]; // high bits of long-match distances
    std::uint16_t shortDistances[256]; // recent short-match distances, most recent first
    std::uint16_t flagBytes[256];    // flag bytes
    unsigned char literalPlaces[256];
    unsigned char longDistancePlaces[256];
    unsigned char flagPlaces[256];

    // What the coder keeps of the stream's history.
    unsigned recentDistances[4] = {};
    unsigned recentIndex = 0;
    unsigned lastDistance = 0;
    unsigned lastLength = 0;
    unsigned averageShortLength = 0;
    unsigned averageLongLength = 0;
    unsigned averageLongLength3 = 0;
    unsigned averageLiteralPlace = 0;
    unsigned averageDistancePlace = 0;
    unsigned literalWeight = 0;
    unsigned matchWeight = 0;
    unsigned literalRun = 0;
    unsigned maxDistance3 = 0;
    unsigned shortLengthExtra = 0;
    unsigned repeatCount = 0;
    bool literalMode = false;
    unsigned flagBuffer = 0;
    int flagsLeft = 0;
    bool started = false; // a member was unpacked, so a fresh one must reset the state
};

} // namespace rar
} // namespace vitrel
