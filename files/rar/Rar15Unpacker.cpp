#include "files/rar/Rar15Unpacker.h"

#include "files/rar/MemberBlock.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vitrel {
namespace rar {

namespace {

constexpr std::size_t windowSize = 0x10000;
constexpr std::size_t windowMask = windowSize - 1;
constexpr std::size_t pendingLimit = 0x8000; // bytes put into the window before each flush

// A table of the method's fixed codes: codes of startBits bits come first; limits[i] is the
// first 16-bit code value (left-aligned) that needs startBits + i + 1 bits, and firsts[n] the
// symbol of the first code of n bits.
struct CodeTable {
    unsigned startBits;
    unsigned limits[11];
    unsigned firsts[13];
};

constexpr CodeTable lengths1 = {
    2,
    {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf200, 0xffff},
    {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr CodeTable lengths2 = {
    3,
    {0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf240, 0xffff},
    {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr CodeTable places0 = {
    4,
    {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff},
    {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr CodeTable places1 = {
    5,
    {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff},
    {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr CodeTable places2 = {
    5,
    {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff},
    {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr CodeTable places3 = {
    6,
    {0x0800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff},
    {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr CodeTable places4 = {
    8,
    {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// The short-match length codes: code i matches when the top bits of the byte, as many as its
// length, equal those of codes[i]. Two sets, chosen by the average short length; the entry
// whose length is 0 here takes its length from the stream's state instead.
constexpr unsigned shortCodes1[15] = {0x00, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                      0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0};
constexpr unsigned shortBits1[16] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
constexpr unsigned shortCodes2[15] = {0x00, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                      0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0};
constexpr unsigned shortBits2[16] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
constexpr unsigned variableShortCode1 = 1; // in set 1, code 1 has shortLengthExtra + 3 bits
constexpr unsigned variableShortCode2 = 3; // in set 2, code 3 has

// Gives each group of 32 entries a fresh use count (7 for the first group down to 0) and
// restarts the places of each count at its group.
void resetCounts(std::uint16_t* entries, unsigned char* places)
{
    for (int group = 0; group < 8; ++group) {
        for (int i = 0; i < 32; ++i) {
            std::uint16_t& entry = entries[group * 32 + i];
            entry = static_cast<std::uint16_t>((entry & ~0xffu) | (7 - group));
        }
    }
    std::memset(places, 0, 256);
    for (int count = 0; count < 7; ++count)
        places[count] = static_cast<unsigned char>((7 - count) * 32);
}

// Counts one more use of the entry at place in an adaptive table and swaps it with the entry
// at the next place for its old count; when the count would pass limit (or wrap), resets the
// counts and counts again. Returns the counted entry, its symbol in the high byte.
unsigned countUse(std::uint16_t* entries, unsigned char* places, unsigned place, unsigned limit)
{
    unsigned entry, newPlace;
    for (;;) {
        entry = entries[place];
        newPlace = places[entry++ & 0xff]++;
        if ((entry & 0xff) != 0 && (entry & 0xff) <= limit)
            break;
        resetCounts(entries, places);
    }
    entries[place] = entries[newPlace];
    entries[newPlace] = static_cast<std::uint16_t>(entry);
    return entry;
}

} // namespace

Rar15Unpacker::Rar15Unpacker() : window(new unsigned char[windowSize])
{
    resetTables();
    resetStatistics();
}

void Rar15Unpacker::resetTables()
{
    for (unsigned i = 0; i < 256; ++i) {
        literals[i] = longDistances[i] = static_cast<std::uint16_t>(i << 8);
        shortDistances[i] = static_cast<std::uint16_t>(i);
        flagBytes[i] = static_cast<std::uint16_t>(((0u - i) & 0xff) << 8);
    }
    std::memset(literalPlaces, 0, sizeof literalPlaces);
    std::memset(longDistancePlaces, 0, sizeof longDistancePlaces);
    std::memset(flagPlaces, 0, sizeof flagPlaces);
    resetCounts(longDistances, longDistancePlaces);
}

void Rar15Unpacker::resetStatistics()
{
    std::memset(window.get(), 0, windowSize);
    windowPosition = 0;
    std::fill(std::begin(recentDistances), std::end(recentDistances), 0u);
    recentIndex = 0;
    lastDistance = lastLength = 0;
    averageDistancePlace = averageShortLength = averageLongLength = averageLongLength3 = 0;
    literalRun = shortLengthExtra = 0;
    averageLiteralPlace = 0x3500;
    maxDistance3 = 0x2001;
    literalWeight = matchWeight = 0x80;
}

unsigned Rar15Unpacker::peekBits() const
{
    std::size_t byte = bitPosition >> 3;
    unsigned bits;
    if (byte + 2 < inputSize) {
        bits = (input[byte] << 16) | (input[byte + 1] << 8) | input[byte + 2];
    } else {
        // Near the end, the bytes past it read as zero.
        auto at = [this](std::size_t i) -> unsigned { return i < inputSize ? input[i] : 0u; };
        bits = (at(byte) << 16) | (at(byte + 1) << 8) | at(byte + 2);
    }
    return (bits >> (8 - (bitPosition & 7))) & 0xffff;
}

unsigned Rar15Unpacker::decodeNumber(unsigned startBits, const unsigned* limits,
                                     const unsigned* firsts)
{
    unsigned code = peekBits() & 0xfff0;
    unsigned bits = startBits;
    unsigned i = 0;
    // Every table ends in 0xffff, above any masked code, so the search stops within it.
    while (limits[i] <= code) {
        ++i;
        ++bits;
    }
    skipBits(bits);
    unsigned base = i ? limits[i - 1] : 0;
    return ((code - base) >> (16 - bits)) + firsts[bits];
}

void Rar15Unpacker::put(unsigned char byte)
{
    window[windowPosition] = byte;
    windowPosition = (windowPosition + 1) & windowMask;
    ++unflushed;
    ++produced;
}

bool Rar15Unpacker::flush()
{
    // The bytes past the member's end (the tail of its last match) stay in the window only.
    std::size_t count = std::min(unflushed, wanted - delivered);
    while (count > 0 && !sinkFailed) {
        std::size_t piece = std::min(count, windowSize - flushFrom);
        if (sink && !sink->append(window.get() + flushFrom, piece))
            sinkFailed = true;
        delivered += piece;
        flushFrom = (flushFrom + piece) & windowMask;
        count -= piece;
    }
    flushFrom = windowPosition;
    unflushed = 0;
    return !sinkFailed;
}

void Rar15Unpacker::copyMatch(unsigned distance, unsigned length)
{
    // The last match of a member may run past its end; the window takes all of it, as the
    // next member of a solid archive counts on.
    std::size_t from = (windowPosition - distance) & windowMask;
    for (unsigned i = 0; i < length; ++i) {
        window[windowPosition] = window[from];
        windowPosition = (windowPosition + 1) & windowMask;
        from = (from + 1) & windowMask;
    }
    unflushed += length;
    produced += length;
}

void Rar15Unpacker::shortMatch()
{
    literalRun = 0;
    unsigned bits = peekBits();
    if (repeatCount == 2) {
        skipBits(1);
        if (bits >= 0x8000) {
            copyMatch(lastDistance, lastLength);
            return;
        }
        bits <<= 1;
        repeatCount = 0;
    }
    bits = (bits >> 8) & 0xff;

    const bool firstSet = averageShortLength < 37;
    const unsigned* codes = firstSet ? shortCodes1 : shortCodes2;
    const unsigned* codeBits = firstSet ? shortBits1 : shortBits2;
    const unsigned variable = firstSet ? variableShortCode1 : variableShortCode2;
    auto bitsOf = [&](unsigned code) {
        return code == variable ? shortLengthExtra + 3 : codeBits[code];
    };
    unsigned code = 0;
    // Code 14's pattern matches every byte that no earlier code does, so the search stops
    // there at the latest.
    while (code < 14 && ((bits ^ codes[code]) & ~(0xffu >> bitsOf(code)) & 0xff) != 0)
        ++code;
    skipBits(bitsOf(code));

    if (code >= 9) {
        if (code == 9) {
            ++repeatCount;
            copyMatch(lastDistance, lastLength);
            return;
        }
        if (code == 14) {
            repeatCount = 0;
            unsigned length = decodeNumber(lengths2.startBits, lengths2.limits, lengths2.firsts) + 5;
            unsigned distance = (peekBits() >> 1) | 0x8000;
            skipBits(15);
            lastLength = length;
            lastDistance = distance;
            copyMatch(distance, length);
            return;
        }
        // Codes 10 to 13 repeat one of the four latest distances with a new length.
        repeatCount = 0;
        unsigned distance = recentDistances[(recentIndex - (code - 9)) & 3];
        unsigned length = decodeNumber(lengths1.startBits, lengths1.limits, lengths1.firsts) + 2;
        if (length == 0x101 && code == 10) {
            shortLengthExtra ^= 1;
            return;
        }
        if (distance > 256)
            ++length;
        if (distance >= maxDistance3)
            ++length;
        recentDistances[recentIndex++] = distance;
        recentIndex &= 3;
        lastLength = length;
        lastDistance = distance;
        copyMatch(distance, length);
        return;
    }

    repeatCount = 0;
    averageShortLength += code;
    averageShortLength -= averageShortLength >> 4;
    unsigned place = decodeNumber(places2.startBits, places2.limits, places2.firsts) & 0xff;
    unsigned distance = shortDistances[place];
    if (place > 0) {
        // The distance moves one place towards the front.
        shortDistances[place] = shortDistances[place - 1];
        shortDistances[place - 1] = static_cast<std::uint16_t>(distance);
    }
    unsigned length = code + 2;
    recentDistances[recentIndex++] = ++distance;
    recentIndex &= 3;
    lastLength = length;
    lastDistance = distance;
    copyMatch(distance, length);
}

void Rar15Unpacker::longMatch()
{
    literalRun = 0;
    matchWeight += 16;
    if (matchWeight > 0xff) {
        matchWeight = 0x90;
        literalWeight >>= 1;
    }
    unsigned oldAverageLength = averageLongLength;

    unsigned length;
    if (averageLongLength >= 122) {
        length = decodeNumber(lengths2.startBits, lengths2.limits, lengths2.firsts);
    } else if (averageLongLength >= 64) {
        length = decodeNumber(lengths1.startBits, lengths1.limits, lengths1.firsts);
    } else {
        unsigned bits = peekBits();
        if (bits < 0x100) {
            length = bits;
            skipBits(16);
        } else {
            // A unary code: the count of zero bits before the first one.
            for (length = 0; ((bits << length) & 0x8000) == 0; ++length) {
            }
            skipBits(length + 1);
        }
    }
    averageLongLength += length;
    averageLongLength -= averageLongLength >> 5;

    const CodeTable& places = averageDistancePlace > 0x28ff  ? places2
                              : averageDistancePlace > 0x6ff ? places1
                                                             : places0;
    unsigned place = decodeNumber(places.startBits, places.limits, places.firsts) & 0xff;
    averageDistancePlace += place;
    averageDistancePlace -= averageDistancePlace >> 8;

    const unsigned entry = countUse(longDistances, longDistancePlaces, place, 0xff);

    unsigned distance = ((entry & 0xff00) | (peekBits() >> 8)) >> 1;
    skipBits(7);

    unsigned oldAverageLength3 = averageLongLength3;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= maxDistance3) {
            ++averageLongLength3;
            averageLongLength3 -= averageLongLength3 >> 8;
        } else if (averageLongLength3 > 0) {
            --averageLongLength3;
        }
    }
    length += 3;
    if (distance >= maxDistance3)
        ++length;
    if (distance <= 256)
        length += 8;
    if (oldAverageLength3 > 0xb0 || (averageLiteralPlace >= 0x2a00 && oldAverageLength < 0x40))
        maxDistance3 = 0x7f00;
    else
        maxDistance3 = 0x2001;
    recentDistances[recentIndex++] = distance;
    recentIndex &= 3;
    lastLength = length;
    lastDistance = distance;
    copyMatch(distance, length);
}

void Rar15Unpacker::literal()
{
    unsigned bits = peekBits();
    const CodeTable& places = averageLiteralPlace > 0x75ff   ? places4
                              : averageLiteralPlace > 0x5dff ? places3
                              : averageLiteralPlace > 0x35ff ? places2
                              : averageLiteralPlace > 0x0dff ? places1
                                                             : places0;
    int place = static_cast<int>(decodeNumber(places.startBits, places.limits, places.firsts) & 0xff);
    if (literalMode) {
        // In literal mode, place 0 is an escape: back to flag-driven coding, or one match.
        if (place == 0 && bits > 0xfff)
            place = 0x100;
        if (--place == -1) {
            bits = peekBits();
            skipBits(1);
            if (bits & 0x8000) {
                literalRun = 0;
                literalMode = false;
                return;
            }
            unsigned length = (bits & 0x4000) ? 4 : 3;
            skipBits(1);
            unsigned distance = decodeNumber(places2.startBits, places2.limits, places2.firsts);
            distance = (distance << 5) | (peekBits() >> 11);
            skipBits(5);
            copyMatch(distance, length);
            return;
        }
    } else if (literalRun++ >= 16 && flagsLeft == 0) {
        literalMode = true;
    }
    averageLiteralPlace += static_cast<unsigned>(place);
    averageLiteralPlace -= averageLiteralPlace >> 8;
    literalWeight += 16;
    if (literalWeight > 0xff) {
        literalWeight = 0x90;
        matchWeight >>= 1;
    }

    put(static_cast<unsigned char>(literals[place] >> 8));

    countUse(literals, literalPlaces, place, 0xa1);
}

void Rar15Unpacker::readFlags()
{
    unsigned place = decodeNumber(places2.startBits, places2.limits, places2.firsts);
    // The table codes 257 places; the last one names no flag byte and is only met in
    // damaged data.
    if (place >= 256)
        return;
    flagBuffer = countUse(flagBytes, flagPlaces, place, 0xff) >> 8;
}

bool Rar15Unpacker::nextFlag()
{
    if (--flagsLeft < 0) {
        readFlags();
        flagsLeft = 7;
    }
    const bool set = (flagBuffer & 0x80) != 0;
    flagBuffer = (flagBuffer << 1) & 0xff;
    return set;
}

bool Rar15Unpacker::unpack(const unsigned char* packed, std::size_t packedSize,
                           std::size_t unpackedSize, bool solid, MemberBlock* out)
{
    input = packed;
    inputSize = packedSize;
    bitPosition = 0;
    produced = delivered = 0;
    wanted = unpackedSize;
    sink = out;
    sinkFailed = false;
    if (!solid && started) {
        resetTables();
        resetStatistics();
    }
    started = true;
    flushFrom = windowPosition;
    unflushed = 0;
    flagsLeft = 0;
    flagBuffer = 0;
    literalMode = false;
    repeatCount = 0;

    if (wanted > 0) {
        readFlags();
        flagsLeft = 8;
    }
    const std::size_t inputBits = packedSize * 8;
    while (produced < wanted) {
        // Past the end of the packed bytes, the stream is damaged or cut short.
        if (bitPosition > inputBits)
            return false;
        // Each step puts at most a few hundred bytes, so the window never laps the bytes
        // still to be sent.
        if (unflushed >= pendingLimit && !flush())
            return false;
        if (literalMode) {
            literal();
            continue;
        }
        if (nextFlag()) {
            if (matchWeight > literalWeight)
                longMatch();
            else
                literal();
        } else if (nextFlag()) {
            if (matchWeight > literalWeight)
                literal();
            else
                longMatch();
        } else {
            shortMatch();
        }
    }
    return flush() && bitPosition <= inputBits;
}

} // namespace rar
} // namespace vitrel
