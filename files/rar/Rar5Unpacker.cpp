#include "files/rar/Rar5Unpacker.h"

#include "files/rar/MemberBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vitrel {
namespace rar {

namespace {

// The packed data is a run of blocks, each starting on a byte: a flags byte, a check byte and
// the block's size in one to three bytes, then that many bytes of bits, of which the last byte
// holds only as many as the flags say. A block may begin with new Huffman tables.
constexpr unsigned blockBitsMask = 0x07;  // bits used in the last byte, minus one
constexpr unsigned blockSizeBytesShift = 3; // bytes of the size field, minus one (two bits)
constexpr unsigned blockIsLast = 0x40;
constexpr unsigned blockHasTables = 0x80;
constexpr unsigned blockCheckSeed = 0x5A;

// The tables: 20 code lengths for the code of the other lengths, then the main table
// (literals, filter, repeats, lengths), distances, low distance bits and repeat lengths.
constexpr unsigned lengthCodeCount = 20;
constexpr unsigned mainCount = 306;
constexpr unsigned distanceCount = 64;
constexpr unsigned lowDistanceCount = 16;
constexpr unsigned lengthCount = 44;
constexpr unsigned allTablesCount = mainCount + distanceCount + lowDistanceCount + lengthCount;

// The main table's symbols past the literals.
constexpr unsigned symbolFilter = 256;
constexpr unsigned symbolRepeatLast = 257;
constexpr unsigned symbolFirstRecent = 258; // 258 to 261: one of the four recent distances
constexpr unsigned symbolFirstMatch = 262;  // 262 on: a new match, by length slot

// The longest match: length slot 43 with all its extra bits, plus three for a far distance.
constexpr std::uint32_t maxMatch = 0x1001 + 3;

// Filters: their ranges are at most 4 MiB, and at most this many wait at once.
constexpr std::uint32_t maxFilterLength = 0x400000;
constexpr std::size_t maxPendingFilters = 8192;
constexpr unsigned filterDelta = 0;
constexpr unsigned filterE8 = 1;
constexpr unsigned filterE8E9 = 2;
constexpr unsigned filterArm = 3;
// E8 and E8E9 turn absolute call addresses back into relative ones within a 16 MiB space.
constexpr std::uint32_t x86AddressSpace = 0x1000000;

// The window starts this small and doubles as the stream grows.
constexpr std::size_t firstWindowSize = 1u << 16;

// Builds a canonical Huffman table from count code lengths (0: the symbol is unused).
void buildTable(Rar5Unpacker::Table& table, const unsigned char* lengths, unsigned count)
{
    unsigned perLength[16] = {};
    for (unsigned i = 0; i < count; ++i)
        ++perLength[lengths[i] & 15];
    perLength[0] = 0;
    unsigned code = 0;
    unsigned index = 0;
    table.limit[0] = 0;
    for (unsigned length = 1; length < 16; ++length) {
        table.first[length] = code;
        table.position[length] = index;
        code += perLength[length] << (16 - length);
        table.limit[length] = std::min(code, 0x10000u);
        index += perLength[length];
    }
    // Symbols in order of code length, then of value.
    unsigned next[16];
    std::copy(table.position, table.position + 16, next);
    for (unsigned i = 0; i < count; ++i) {
        unsigned length = lengths[i] & 15;
        if (length)
            table.symbols[next[length]++] = static_cast<std::uint16_t>(i);
    }
    table.count = index;
    // The quick table answers every code of up to quickBits bits at once: each such code
    // fills the entries its prefix begins. Entries left zero send the decoder to the limits.
    constexpr unsigned quickBits = Rar5Unpacker::Table::quickBits;
    std::fill(std::begin(table.quick), std::end(table.quick), std::uint16_t(0));
    for (unsigned length = 1; length <= quickBits; ++length) {
        unsigned span = 1u << (quickBits - length);
        for (unsigned at = table.position[length]; at < table.position[length] + perLength[length]; ++at) {
            unsigned code = table.first[length] + ((at - table.position[length]) << (16 - length));
            if (code >= 0x10000)
                return; // an overfull code: what lies past the code space is never read
            unsigned prefix = code >> (16 - quickBits);
            std::uint16_t entry = static_cast<std::uint16_t>(table.symbols[at] | (length << 12));
            std::fill(table.quick + prefix, table.quick + prefix + span, entry);
        }
    }
}

// The length of a match from its length slot and the extra bits that follow it.
inline unsigned lengthBitsOf(unsigned slot)
{
    return slot < 8 ? 0 : slot / 4 - 1;
}

inline std::uint32_t lengthBaseOf(unsigned slot)
{
    return slot < 8 ? 2 + slot : 2 + ((4u | (slot & 3)) << lengthBitsOf(slot));
}

// Reads a little-endian 32-bit word.
inline std::uint32_t get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put32(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// Undoes the x86 filters: each E8 (call) byte, and with e9 each E9 (jump) byte, is followed by
// an address the packer made absolute; fileOffset is where data starts in the member.
void undoX86(unsigned char* data, std::uint32_t size, std::uint32_t fileOffset, bool e9)
{
    if (size < 4)
        return;
    for (std::uint32_t at = 0; at < size - 4;) {
        unsigned char byte = data[at++];
        if (byte != 0xE8 && !(e9 && byte == 0xE9))
            continue;
        std::uint32_t offset = (at + fileOffset) % x86AddressSpace;
        std::uint32_t address = get32(data + at);
        if (address & 0x80000000u) {
            if (((address + offset) & 0x80000000u) == 0)
                put32(data + at, address + x86AddressSpace);
        } else if ((address - x86AddressSpace) & 0x80000000u) {
            put32(data + at, address - offset);
        }
        at += 4;
    }
}

// Undoes the ARM filter: the 24-bit word offsets of BL instructions were made absolute.
void undoArm(unsigned char* data, std::uint32_t size, std::uint32_t fileOffset)
{
    for (std::uint32_t at = 0; size >= 4 && at <= size - 4; at += 4) {
        unsigned char* word = data + at;
        if (word[3] != 0xEB)
            continue;
        std::uint32_t offset = word[0] | static_cast<std::uint32_t>(word[1]) << 8 |
                               static_cast<std::uint32_t>(word[2]) << 16;
        offset -= (fileOffset + at) / 4;
        word[0] = static_cast<unsigned char>(offset);
        word[1] = static_cast<unsigned char>(offset >> 8);
        word[2] = static_cast<unsigned char>(offset >> 16);
    }
}

// Undoes the delta filter: the packer stored each channel's differences one channel after
// the other; out receives the bytes interleaved again.
void undoDelta(const unsigned char* source, unsigned char* out, std::uint32_t size,
               unsigned channels)
{
    std::uint32_t from = 0;
    for (unsigned channel = 0; channel < channels; ++channel) {
        unsigned char previous = 0;
        for (std::uint32_t at = channel; at < size; at += channels) {
            previous = static_cast<unsigned char>(previous - source[from++]);
            out[at] = previous;
        }
    }
}

} // namespace

Rar5Unpacker::Rar5Unpacker() = default;
Rar5Unpacker::~Rar5Unpacker() = default;

bool Rar5Unpacker::fail(const char* why)
{
    reason = why;
    return false;
}

inline std::uint32_t Rar5Unpacker::peek32() const
{
    std::uint64_t byte = bitPosition >> 3;
    unsigned shift = static_cast<unsigned>(bitPosition & 7);
    std::uint64_t word = 0;
    if (byte + 8 <= inputSize) {
        const unsigned char* p = input + byte;
        for (int i = 0; i < 8; ++i)
            word = word << 8 | p[i];
    } else {
        // Bits past the packed data read as zero.
        for (std::uint64_t i = 0; i < 8; ++i)
            word = word << 8 | (byte + i < inputSize ? input[byte + i] : 0u);
    }
    return static_cast<std::uint32_t>(word << shift >> 32);
}

inline unsigned Rar5Unpacker::readBits(unsigned count)
{
    if (count == 0)
        return 0;
    unsigned value = peek32() >> (32 - count);
    bitPosition += count;
    return value;
}

inline unsigned Rar5Unpacker::decode(const Table& table)
{
    unsigned bits = peek32() >> 16;
    std::uint16_t entry = table.quick[bits >> (16 - Table::quickBits)];
    if (entry >> 12) {
        bitPosition += entry >> 12;
        return entry & 0x0FFF;
    }
    unsigned length = Table::quickBits + 1;
    while (length < 15 && bits >= table.limit[length])
        ++length;
    bitPosition += length;
    unsigned at = table.position[length] + ((bits - table.first[length]) >> (16 - length));
    // A code the table does not hold (the lengths left it incomplete) reads as its first
    // symbol, as other readers of the format take it.
    return at < table.count ? table.symbols[at] : table.symbols[0];
}

bool Rar5Unpacker::readBlockHeader()
{
    // Blocks begin on a byte.
    bitPosition = (bitPosition + 7) & ~static_cast<std::uint64_t>(7);
    std::uint64_t at = bitPosition >> 3;
    if (at + 2 > inputSize)
        return fail("packed data ends before the member does");
    unsigned flags = input[at];
    unsigned check = input[at + 1];
    unsigned sizeBytes = ((flags >> blockSizeBytesShift) & 3) + 1;
    if (sizeBytes == 4)
        return fail("damaged compressed data (block header)");
    if (at + 2 + sizeBytes > inputSize)
        return fail("packed data ends before the member does");
    std::uint64_t size = 0;
    unsigned sum = blockCheckSeed ^ flags;
    for (unsigned i = 0; i < sizeBytes; ++i) {
        unsigned byte = input[at + 2 + i];
        size |= static_cast<std::uint64_t>(byte) << (8 * i);
        sum ^= byte;
    }
    if ((sum & 0xFF) != check)
        return fail("damaged compressed data (block header check)");
    std::uint64_t dataAt = at + 2 + sizeBytes;
    bitPosition = dataAt * 8;
    blockEnd = (dataAt + size) * 8;
    if (size > 0)
        blockEnd -= 7 - (flags & blockBitsMask);
    lastBlock = (flags & blockIsLast) != 0;
    if (flags & blockHasTables) {
        if (!readTables())
            return false;
    }
    if (!tablesRead)
        return fail("damaged compressed data (no Huffman tables)");
    return true;
}

bool Rar5Unpacker::readTables()
{
    unsigned char codeLengths[lengthCodeCount];
    for (unsigned i = 0; i < lengthCodeCount;) {
        unsigned length = readBits(4);
        if (length != 15) {
            codeLengths[i++] = static_cast<unsigned char>(length);
            continue;
        }
        unsigned zeros = readBits(4);
        if (zeros == 0) {
            codeLengths[i++] = 15;
            continue;
        }
        for (unsigned n = zeros + 2; n > 0 && i < lengthCodeCount; --n)
            codeLengths[i++] = 0;
    }
    Table lengthCodes;
    buildTable(lengthCodes, codeLengths, lengthCodeCount);

    unsigned char lengths[allTablesCount];
    for (unsigned i = 0; i < allTablesCount;) {
        unsigned symbol = decode(lengthCodes);
        if (symbol < 16) {
            lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned repeat = (symbol & 1) ? 11 + readBits(7) : 3 + readBits(3);
        bool copyPrevious = symbol < 18;
        if (copyPrevious && i == 0)
            return fail("damaged compressed data (Huffman tables)");
        unsigned char value = copyPrevious ? lengths[i - 1] : 0;
        for (; repeat > 0 && i < allTablesCount; --repeat)
            lengths[i++] = value;
    }
    if (bitPosition > static_cast<std::uint64_t>(inputSize) * 8)
        return fail("packed data ends before the member does");
    const unsigned char* at = lengths;
    buildTable(mainTable, at, mainCount);
    buildTable(distanceTable, at += mainCount, distanceCount);
    buildTable(lowDistanceTable, at += distanceCount, lowDistanceCount);
    buildTable(lengthTable, at += lowDistanceCount, lengthCount);
    tablesRead = true;
    return true;
}

bool Rar5Unpacker::readFilter()
{
    std::uint32_t numbers[2];
    for (std::uint32_t& number : numbers) {
        unsigned bytes = readBits(2) + 1;
        number = 0;
        for (unsigned i = 0; i < bytes; ++i)
            number |= static_cast<std::uint32_t>(readBits(8)) << (8 * i);
    }
    Filter filter;
    filter.start = (streamPosition - memberStart) + numbers[0];
    filter.length = numbers[1];
    filter.type = readBits(3);
    filter.channels = filter.type == filterDelta ? readBits(5) + 1 : 0;
    if (filter.type > filterArm)
        return fail("damaged compressed data (a filter of an unknown type)");
    if (filter.length > maxFilterLength)
        return fail("damaged compressed data (a filter range past 4 MiB)");
    // Ranges follow each other; one that reaches back into another is not the packer's, and
    // refusing it keeps the bytes filtered within the bytes unpacked.
    if (!filters.empty() && filter.start < filters.back().start + filters.back().length)
        return fail("damaged compressed data (overlapping filter ranges)");
    if (filters.size() == maxPendingFilters) {
        if (!flush())
            return false;
        if (filters.size() == maxPendingFilters)
            return fail("damaged compressed data (too many filters)");
    }
    filters.push_back(filter);
    return true;
}

bool Rar5Unpacker::growWindow(std::size_t size)
{
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size]);
    if (!grown)
        return fail("out of memory");
    // The window has not wrapped yet while it grows, so its bytes stay where they are.
    std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(streamPosition, windowSize));
    std::uint64_t from = streamPosition - kept;
    for (std::uint64_t p = from; p < streamPosition;) {
        std::size_t oldAt = static_cast<std::size_t>(p & (windowSize - 1));
        std::size_t newAt = static_cast<std::size_t>(p & (size - 1));
        std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(
            {streamPosition - p, windowSize - oldAt, size - newAt}));
        std::memcpy(grown.get() + newAt, window.get() + oldAt, run);
        p += run;
    }
    window = std::move(grown);
    windowSize = size;
    return true;
}

bool Rar5Unpacker::makeRoom()
{
    // Grow while the stream would otherwise wrap around a window below its limit.
    if (streamPosition + maxMatch > windowSize && windowSize < windowLimit) {
        std::size_t size = windowSize ? windowSize : firstWindowSize;
        while (size < windowLimit && streamPosition + maxMatch > size)
            size *= 2;
        if (!growWindow(std::min(size, windowLimit)))
            return false;
    }
    std::uint64_t unsent = (streamPosition - memberStart) - written;
    if (unsent + maxMatch <= windowSize)
        return true;
    if (!flush())
        return false;
    unsent = (streamPosition - memberStart) - written;
    if (unsent + maxMatch > windowSize)
        return fail("damaged compressed data (a filter range larger than the dictionary)");
    return true;
}

std::uint64_t Rar5Unpacker::roomLimit() const
{
    // makeRoom has work once the bytes not yet sent and a longest match pass the window, or
    // once a window below its limit would wrap.
    std::uint64_t limit = memberStart + written + windowSize - maxMatch;
    if (windowSize < windowLimit)
        limit = std::min<std::uint64_t>(limit, windowSize - maxMatch);
    return limit;
}

bool Rar5Unpacker::deliver(const unsigned char* bytes, std::size_t count)
{
    if (sink && !sink->append(bytes, count))
        return fail("the member's bytes cannot be kept");
    written += count;
    return true;
}

bool Rar5Unpacker::writeRange(std::uint64_t from, std::uint64_t to)
{
    // from and to are member positions; the window holds them at their stream positions.
    while (from < to) {
        std::size_t at = static_cast<std::size_t>((memberStart + from) & (windowSize - 1));
        std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, windowSize - at));
        if (!deliver(window.get() + at, run))
            return false;
        from += run;
    }
    return true;
}

bool Rar5Unpacker::applyFilter(const Filter& filter)
{
    // Only bytes of the member are filtered; a range past its end is cut there.
    std::uint32_t length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(filter.length, wanted - filter.start));
    if (!sink) {
        written += length;
        return true;
    }
    filterBuffer.resize(2 * static_cast<std::size_t>(length));
    unsigned char* data = filterBuffer.data();
    for (std::uint32_t done = 0; done < length;) {
        std::size_t at = static_cast<std::size_t>((memberStart + filter.start + done) & (windowSize - 1));
        std::size_t run = std::min<std::size_t>(length - done, windowSize - at);
        std::memcpy(data + done, window.get() + at, run);
        done += static_cast<std::uint32_t>(run);
    }
    std::uint32_t fileOffset = static_cast<std::uint32_t>(filter.start);
    switch (filter.type) {
    case filterDelta:
        undoDelta(data, data + length, length, filter.channels);
        return deliver(data + length, length);
    case filterE8:
    case filterE8E9:
        undoX86(data, length, fileOffset, filter.type == filterE8E9);
        break;
    default:
        undoArm(data, length, fileOffset);
        break;
    }
    return deliver(data, length);
}

bool Rar5Unpacker::flush()
{
    const std::uint64_t produced = std::min(streamPosition - memberStart, wanted);
    std::size_t applied = 0;
    for (; applied < filters.size(); ++applied) {
        const Filter& filter = filters[applied];
        if (filter.start >= wanted)
            break;
        std::uint64_t end = std::min<std::uint64_t>(filter.start + filter.length, wanted);
        if (end > produced)
            break;
        if (!writeRange(written, filter.start) || !applyFilter(filter))
            return false;
    }
    filters.erase(filters.begin(), filters.begin() + static_cast<std::ptrdiff_t>(applied));
    std::uint64_t until = produced;
    if (!filters.empty())
        until = std::min(until, filters.front().start);
    return writeRange(written, std::max(until, written));
}

bool Rar5Unpacker::copyMatch(std::uint64_t distance, std::uint32_t length)
{
    if (distance > streamPosition)
        return fail("damaged compressed data (a distance before the start of the data)");
    if (distance > windowSize)
        return fail("damaged compressed data (a distance past the dictionary)");
    std::uint64_t left = memberStart + wanted - streamPosition;
    if (length > left)
        length = static_cast<std::uint32_t>(left);
    const std::size_t mask = windowSize - 1;
    std::size_t to = static_cast<std::size_t>(streamPosition & mask);
    std::size_t from = static_cast<std::size_t>((streamPosition - distance) & mask);
    unsigned char* w = window.get();
    if (distance >= length && to + length <= windowSize && from + length <= windowSize) {
        std::memcpy(w + to, w + from, length);
    } else if (to + length <= windowSize && from + length <= windowSize) {
        // Overlapping: each byte copies one already copied, distance back.
        for (std::uint32_t i = 0; i < length; ++i)
            w[to + i] = w[from + i];
    } else {
        for (std::uint32_t i = 0; i < length; ++i)
            w[(to + i) & mask] = w[(from + i) & mask];
    }
    streamPosition += length;
    return true;
}

bool Rar5Unpacker::decodeMember()
{
    const std::uint64_t end = memberStart + wanted;
    const std::uint64_t inputBits = static_cast<std::uint64_t>(inputSize) * 8;
    // The window has room for the next symbol without work while the stream stays at or
    // below roomUntil (sending bytes out only moves it on, so a stale value is safe).
    std::uint64_t roomUntil = 0;
    bool roomChecked = false;
    while (streamPosition < end) {
        if (bitPosition >= blockEnd) {
            if (lastBlock)
                return fail("packed data ends before the member does");
            bitPosition = blockEnd;
            if (!readBlockHeader())
                return false;
            continue;
        }
        if (bitPosition > inputBits)
            return fail("packed data ends before the member does");
        if (!roomChecked || streamPosition > roomUntil) {
            if (!makeRoom())
                return false;
            roomUntil = roomLimit();
            roomChecked = true;
        }
        unsigned symbol = decode(mainTable);
        if (symbol < 256) {
            window[static_cast<std::size_t>(streamPosition & (windowSize - 1))] =
                static_cast<unsigned char>(symbol);
            ++streamPosition;
            continue;
        }
        if (symbol >= symbolFirstMatch) {
            if (!newMatch(symbol - symbolFirstMatch))
                return false;
        } else if (symbol == symbolFilter) {
            if (!readFilter())
                return false;
        } else if (symbol == symbolRepeatLast) {
            if (lastLength != 0 && !copyMatch(recentDistances[0], lastLength))
                return false;
        } else if (!recentMatch(symbol - symbolFirstRecent)) {
            return false;
        }
    }
    return true;
}

std::uint64_t Rar5Unpacker::readDistance()
{
    unsigned slot = decode(distanceTable);
    std::uint64_t distance = 1;
    if (slot < 4)
        return distance + slot;
    unsigned bits = slot / 2 - 1;
    distance += static_cast<std::uint64_t>(2 | (slot & 1)) << bits;
    if (bits < 4)
        return distance + readBits(bits);
    // The bits above the lowest four come plain, those four through their own table.
    unsigned high = bits - 4;
    if (high > 16)
        distance += static_cast<std::uint64_t>(readBits(high - 16)) << 20;
    distance += static_cast<std::uint64_t>(readBits(std::min(high, 16u))) << 4;
    return distance + decode(lowDistanceTable);
}

bool Rar5Unpacker::newMatch(unsigned slot)
{
    std::uint32_t length = lengthBaseOf(slot) + readBits(lengthBitsOf(slot));
    std::uint64_t distance = readDistance();
    // Far matches are longer than their code says.
    if (distance > 0x100)
        length += 1 + (distance > 0x2000) + (distance > 0x40000);
    std::copy_backward(recentDistances, recentDistances + 3, recentDistances + 4);
    recentDistances[0] = distance;
    lastLength = length;
    return copyMatch(distance, length);
}

bool Rar5Unpacker::recentMatch(unsigned index)
{
    std::uint64_t distance = recentDistances[index];
    std::copy_backward(recentDistances, recentDistances + index, recentDistances + index + 1);
    recentDistances[0] = distance;
    unsigned slot = decode(lengthTable);
    std::uint32_t length = lengthBaseOf(slot) + readBits(lengthBitsOf(slot));
    lastLength = length;
    return copyMatch(distance, length);
}

bool Rar5Unpacker::unpack(const unsigned char* packed, std::size_t packedSize,
                          std::size_t unpackedSize, bool solid, MemberBlock* out)
{
    reason = nullptr;
    if (dictionary > maxDictionary)
        return fail("dictionary larger than 256 MiB");
    if (solid && !started)
        return fail("damaged compressed data (a solid member without an earlier one)");
    // The window never exceeds the declared dictionary; a solid stream keeps the largest
    // limit any of its members declared.
    std::size_t limit = firstWindowSize;
    while (limit < dictionary)
        limit *= 2;
    if (!solid) {
        streamPosition = 0;
        tablesRead = false;
        lastLength = 0;
        std::fill(std::begin(recentDistances), std::end(recentDistances), 0);
        // A window already allocated serves the next stream when it is within its limit.
        if (windowSize > limit) {
            window.reset();
            windowSize = 0;
        }
        windowLimit = 0;
    }
    started = true;
    windowLimit = std::max(windowLimit, limit);
    input = packed;
    inputSize = packedSize;
    bitPosition = 0;
    blockEnd = 0;
    lastBlock = false;
    memberStart = streamPosition;
    wanted = unpackedSize;
    written = 0;
    sink = out;
    filters.clear();
    if (unpackedSize == 0)
        return true;
    if (!readBlockHeader() || !decodeMember() || !flush())
        return false;
    if (written != wanted)
        return fail("damaged compressed data (a filter range past the member's end)");
    return true;
}

} // namespace rar
} // namespace vitrel
