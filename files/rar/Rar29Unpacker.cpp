#include "files/rar/Rar29Unpacker.h"

#include "files/rar/MemberBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vitrel {
namespace rar {

namespace {

// The sizes of the four code tables that follow each other in a block's header: literals and
// length slots, distance slots, the low bits of long distances, and repeated-distance lengths.
constexpr unsigned literalCount = 299;
constexpr unsigned distanceCount = 60;
constexpr unsigned lowDistanceCount = 17;
constexpr unsigned repeatCount = 28;
constexpr unsigned tableBytes = literalCount + distanceCount + lowDistanceCount + repeatCount;
constexpr unsigned bitLengthCount = 20; // the code that codes the code lengths

constexpr unsigned char lengthBases[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                           12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                           64, 80, 96, 112, 128, 160, 192, 224};
constexpr unsigned char lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr unsigned char shortBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr unsigned char shortExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The distance slots: four of no extra bits, two each of 1 to 15, fourteen of 16 and twelve
// of 18 extra bits, each slot starting where the one before it ends.
struct DistanceSlots {
    std::uint32_t bases[distanceCount];
    unsigned char extraBits[distanceCount];

    DistanceSlots()
    {
        static const unsigned char slotsPerWidth[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                        2, 2, 2, 2, 2, 2, 14, 0, 12};
        std::uint32_t base = 0;
        unsigned slot = 0;
        for (unsigned width = 0; width < 19; ++width) {
            for (unsigned i = 0; i < slotsPerWidth[width]; ++i, ++slot) {
                bases[slot] = base;
                extraBits[slot] = static_cast<unsigned char>(width);
                base += 1u << width;
            }
        }
    }
};
const DistanceSlots distanceSlots;

constexpr unsigned maxStep = 288;            // the most bytes one step puts (a PPMd match)
constexpr std::size_t minWindow = 0x10000;   // the window a member starts with, at least
constexpr std::size_t minDictionary = 0x40000; // room for a filter's block besides the bytes before it
constexpr std::size_t maxDictionary = std::size_t(256) << 20;
constexpr unsigned lowDistanceRepeatRun = 16;
constexpr unsigned maxDefinedFilters = 1024;
constexpr std::size_t maxPendingFilters = 8192;
constexpr std::uint32_t filterGlobalAddress = 0x3c000; // a register's value the format fixes
constexpr std::uint32_t maxFilterGlobalData = 0x2000 - 0x40;
constexpr std::uint64_t ppmSymbolsBesidesOutput = 4096; // for codes and filter definitions
constexpr std::size_t ppmSlackBytes = 8; // the range decoder may look a few bytes past its data

const char* const cutShort = "the packed data ends before the member does";
const char* const damaged = "damaged packed data";

// A bit reader over the bytes of a filter definition; bits past them read as zero.
struct CodeBits {
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;

    unsigned peek() const
    {
        std::size_t byte = position >> 3;
        auto at = [this](std::size_t i) -> unsigned { return i < size ? data[i] : 0u; };
        unsigned bits = (at(byte) << 16) | (at(byte + 1) << 8) | at(byte + 2);
        return (bits >> (8 - (position & 7))) & 0xffff;
    }
    void skip(unsigned count) { position += count; }
    bool overran() const { return position > size * 8; }

    // Reads a number as the filter machine codes them: 4, 8 or 16 bits, 32 bits, or a
    // negative 8-bit number, chosen by the two top bits.
    std::uint32_t number()
    {
        std::uint32_t bits = peek();
        switch (bits & 0xc000) {
        case 0:
            skip(6);
            return (bits >> 10) & 0xf;
        case 0x4000:
            if ((bits & 0x3c00) == 0) {
                skip(14);
                return 0xffffff00u | ((bits >> 2) & 0xff);
            }
            skip(10);
            return (bits >> 6) & 0xff;
        case 0x8000:
            skip(2);
            bits = peek();
            skip(16);
            return bits;
        default:
            skip(2);
            bits = peek() << 16;
            skip(16);
            bits |= peek();
            skip(16);
            return bits;
        }
    }
};

std::size_t nextPowerOfTwo(std::size_t value)
{
    std::size_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

} // namespace

Rar29Unpacker::Rar29Unpacker(std::size_t dictionarySize, std::size_t maxPpmdModel)
    : dictionary(nextPowerOfTwo(std::max(dictionarySize, minDictionary))), maxModel(maxPpmdModel)
{
    std::memset(lengthTable, 0, sizeof lengthTable);
}

Rar29Unpacker::~Rar29Unpacker() = default;

bool Rar29Unpacker::fail(const char* why)
{
    reason = why;
    return false;
}

// ---- Bits and codes -------------------------------------------------------------------------

unsigned Rar29Unpacker::peekBitsNearEnd() const
{
    const std::size_t byte = bitPosition >> 3;
    auto at = [this](std::size_t i) -> unsigned { return i < inputSize ? input[i] : 0u; };
    const unsigned bits = (at(byte) << 16) | (at(byte + 1) << 8) | at(byte + 2);
    return (bits >> (8 - (bitPosition & 7))) & 0xffff;
}

unsigned Rar29Unpacker::readBits(unsigned count)
{
    unsigned bits = peekBits() >> (16 - count);
    skipBits(count);
    return bits;
}

void Rar29Unpacker::buildTable(HuffmanTable& table, const unsigned char* lengths, unsigned count)
{
    unsigned perLength[16] = {};
    for (unsigned i = 0; i < count; ++i)
        ++perLength[lengths[i] & 15];
    perLength[0] = 0;
    std::uint32_t code = 0;
    unsigned position = 0;
    unsigned next[16];
    table.limits[0] = 0;
    table.firsts[0] = 0;
    for (unsigned length = 1; length < 16; ++length) {
        code += perLength[length] << (16 - length);
        table.limits[length] = code;
        table.firsts[length] = static_cast<std::uint16_t>(position);
        next[length] = position;
        position += perLength[length];
    }
    table.limits[16] = 0xffffffffu;
    table.firsts[16] = static_cast<std::uint16_t>(position);
    table.count = position;
    for (unsigned i = 0; i < count; ++i) {
        if (lengths[i] & 15)
            table.symbols[next[lengths[i] & 15]++] = static_cast<std::uint16_t>(i);
    }
    // Codes of quickBits bits or fewer are looked up by their first quickBits bits: each fills
    // the entries of every value that starts with it. Entries left 0 go the long way.
    std::memset(table.quick, 0, sizeof table.quick);
    const unsigned quickShift = 16 - HuffmanTable::quickBits;
    for (unsigned length = 1; length <= HuffmanTable::quickBits; ++length) {
        const unsigned span = 1u << (HuffmanTable::quickBits - length);
        for (unsigned k = 0; k < perLength[length]; ++k) {
            const std::uint32_t start = (table.limits[length - 1] >> quickShift) + k * span;
            if (start + span > (1u << HuffmanTable::quickBits))
                break; // more codes than the length allows: a damaged table
            const std::uint16_t entry =
                static_cast<std::uint16_t>((length << 12) | table.symbols[table.firsts[length] + k]);
            std::fill(table.quick + start, table.quick + start + span, entry);
        }
    }
}

inline unsigned Rar29Unpacker::decodeSymbol(const HuffmanTable& table)
{
    const unsigned bits = peekBits();
    const unsigned quick = table.quick[bits >> (16 - HuffmanTable::quickBits)];
    if (quick) {
        skipBits(quick >> 12);
        return quick & 0xfff;
    }
    unsigned length = HuffmanTable::quickBits + 1;
    while (length < 15 && bits >= table.limits[length])
        ++length;
    skipBits(length);
    unsigned index = table.firsts[length] + ((bits - table.limits[length - 1]) >> (16 - length));
    return index < table.count ? table.symbols[index] : 0;
}

// ---- Block headers --------------------------------------------------------------------------

// Reads the header of a block, from the next whole byte: a PPMd block's, or the code lengths
// of an LZSS block, given as changes to the lengths of the block before.
bool Rar29Unpacker::readTables()
{
    bitPosition = (bitPosition + 7) & ~std::size_t(7);
    const unsigned bits = peekBits();
    if (bits & 0x8000) {
        ppmBlock = true;
        if (!ppm)
            ppm.reset(new (std::nothrow) PpmdModel());
        if (!ppm)
            return fail("out of memory for the PPMd model");
        PpmdInput in{input, inputSize, bitPosition >> 3};
        bool ok = ppm->startBlock(in, ppmEscape, maxModel);
        bitPosition = in.position * 8;
        return ok || fail(ppm->failure());
    }
    ppmBlock = false;
    previousLowDistance = 0;
    lowDistanceRepeats = 0;
    if (!(bits & 0x4000))
        std::memset(lengthTable, 0, sizeof lengthTable);
    skipBits(2);

    unsigned char bitLengths[bitLengthCount];
    for (unsigned i = 0; i < bitLengthCount;) {
        unsigned length = readBits(4);
        if (length != 15) {
            bitLengths[i++] = static_cast<unsigned char>(length);
            continue;
        }
        unsigned zeros = readBits(4);
        if (zeros == 0) {
            bitLengths[i++] = 15;
            continue;
        }
        for (zeros += 2; zeros > 0 && i < bitLengthCount; --zeros)
            bitLengths[i++] = 0;
    }
    HuffmanTable lengthCode;
    buildTable(lengthCode, bitLengths, bitLengthCount);

    unsigned char table[tableBytes];
    for (unsigned i = 0; i < tableBytes;) {
        if (overran())
            return fail(cutShort);
        const unsigned number = decodeSymbol(lengthCode);
        if (number < 16) {
            table[i] = static_cast<unsigned char>((number + lengthTable[i]) & 15);
            ++i;
        } else if (number < 18) {
            unsigned count = number == 16 ? readBits(3) + 3 : readBits(7) + 11;
            if (i == 0)
                return fail(damaged);
            for (; count > 0 && i < tableBytes; --count, ++i)
                table[i] = table[i - 1];
        } else {
            unsigned count = number == 18 ? readBits(3) + 3 : readBits(7) + 11;
            for (; count > 0 && i < tableBytes; --count)
                table[i++] = 0;
        }
    }
    if (overran())
        return fail(cutShort);
    tablesRead = true;
    buildTable(literalTable, table, literalCount);
    buildTable(distanceTable, table + literalCount, distanceCount);
    buildTable(lowDistanceTable, table + literalCount + distanceCount, lowDistanceCount);
    buildTable(repeatTable, table + literalCount + distanceCount + lowDistanceCount, repeatCount);
    std::memcpy(lengthTable, table, sizeof lengthTable);
    return true;
}

// Reads the end of an LZSS block: new tables follow, or the member ends (and the next member
// of a solid archive reads new tables or keeps these).
bool Rar29Unpacker::readEndOfBlock(bool& memberEnds)
{
    const unsigned bits = peekBits();
    bool newTable;
    bool newFile = false;
    if (bits & 0x8000) {
        newTable = true;
        skipBits(1);
    } else {
        newFile = true;
        newTable = (bits & 0x4000) != 0;
        skipBits(2);
    }
    tablesRead = !newTable;
    if (newFile) {
        memberEnds = true;
        return true;
    }
    return !newTable || readTables();
}

// ---- The LZSS coder -------------------------------------------------------------------------

void Rar29Unpacker::copyMatch(unsigned length, std::uint32_t distance)
{
    std::size_t to = static_cast<std::size_t>(produced) & windowMask;
    std::size_t from = static_cast<std::size_t>(produced - distance) & windowMask;
    unsigned char* w = window.get();
    if (to + length <= windowSize && from + length <= windowSize) {
        // (A distance longer than the window wraps around it, so from may lie after to.)
        if (from + length <= to || to + length <= from) {
            std::memcpy(w + to, w + from, length);
        } else {
            for (unsigned i = 0; i < length; ++i)
                w[to + i] = w[from + i];
        }
    } else {
        for (unsigned i = 0; i < length; ++i)
            w[(to + i) & windowMask] = w[(from + i) & windowMask];
    }
    produced += length;
}

// Puts the literals that come next with short codes, as far as the window has room and the
// member lasts, keeping the reader's and the window's positions in locals (the window's bytes
// could alias the members otherwise, and each byte would store them again).
void Rar29Unpacker::literalRun()
{
    const std::uint64_t upTo = std::min(stepLimit, memberEnd);
    const unsigned char* in = input;
    const std::uint16_t* quick = literalTable.quick;
    unsigned char* w = window.get();
    const std::size_t mask = windowMask;
    std::size_t bits = bitPosition;
    std::uint64_t out = produced;
    // The next bits, the first in the top bit, and how many of them are valid.
    std::uint64_t buffer = 0;
    unsigned valid = 0;
    while (out < upTo) {
        if (valid < 16) {
            const std::size_t byte = bits >> 3;
            if (byte + 8 > inputSize)
                break;
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = (word << 8) | in[byte + i];
            buffer = word << (bits & 7);
            valid = 64 - static_cast<unsigned>(bits & 7);
        }
        const unsigned entry = quick[buffer >> (64 - HuffmanTable::quickBits)];
        if (entry == 0 || (entry & 0xfff) >= 256)
            break;
        const unsigned length = entry >> 12;
        buffer <<= length;
        valid -= length;
        bits += length;
        w[out++ & mask] = static_cast<unsigned char>(entry);
    }
    bitPosition = bits;
    produced = out;
}

bool Rar29Unpacker::lzStep(bool& memberEnds)
{
    literalRun();
    unsigned number = decodeSymbol(literalTable);
    if (number < 256) {
        put(static_cast<unsigned char>(number));
        return true;
    }
    if (number >= 271) {
        number -= 271;
        unsigned length = lengthBases[number] + 3u;
        if (lengthExtraBits[number])
            length += readBits(lengthExtraBits[number]);
        const unsigned slot = decodeSymbol(distanceTable);
        std::uint32_t distance = distanceSlots.bases[slot] + 1;
        const unsigned extra = distanceSlots.extraBits[slot];
        if (slot > 9) {
            // Long distances: the high extra bits as they are, the low four coded.
            if (extra > 4)
                distance += readBits(extra - 4) << 4;
            if (lowDistanceRepeats > 0) {
                --lowDistanceRepeats;
                distance += previousLowDistance;
            } else {
                unsigned lowBits = decodeSymbol(lowDistanceTable);
                if (lowBits == 16) {
                    lowDistanceRepeats = lowDistanceRepeatRun - 1;
                    distance += previousLowDistance;
                } else {
                    distance += lowBits;
                    previousLowDistance = lowBits;
                }
            }
        } else if (extra) {
            distance += readBits(extra);
        }
        if (distance >= 0x2000) {
            ++length;
            if (distance >= 0x40000)
                ++length;
        }
        oldDistances[3] = oldDistances[2];
        oldDistances[2] = oldDistances[1];
        oldDistances[1] = oldDistances[0];
        oldDistances[0] = distance;
        lastLength = length;
        lastDistance = distance;
        copyMatch(length, distance);
        return true;
    }
    if (number == 256)
        return readEndOfBlock(memberEnds);
    if (number == 257)
        return readFilterFromBits();
    if (number == 258) {
        if (lastLength)
            copyMatch(lastLength, lastDistance);
        return true;
    }
    if (number < 263) {
        const unsigned index = number - 259;
        const std::uint32_t distance = oldDistances[index];
        for (unsigned i = index; i > 0; --i)
            oldDistances[i] = oldDistances[i - 1];
        oldDistances[0] = distance;
        const unsigned slot = decodeSymbol(repeatTable);
        unsigned length = lengthBases[slot] + 2u;
        if (lengthExtraBits[slot])
            length += readBits(lengthExtraBits[slot]);
        lastLength = length;
        lastDistance = distance;
        copyMatch(length, distance);
        return true;
    }
    const unsigned index = number - 263;
    std::uint32_t distance = shortBases[index] + 1u;
    distance += readBits(shortExtraBits[index]);
    oldDistances[3] = oldDistances[2];
    oldDistances[2] = oldDistances[1];
    oldDistances[1] = oldDistances[0];
    oldDistances[0] = distance;
    lastLength = 2;
    lastDistance = distance;
    copyMatch(2, distance);
    return true;
}

// ---- PPMd blocks ----------------------------------------------------------------------------

int Rar29Unpacker::ppmDecode(PpmdInput& in)
{
    if (idleBudget == 0) {
        reason = "the PPMd data runs on without output";
        return -1;
    }
    --idleBudget;
    int symbol = ppm->decode(in);
    if (symbol < 0)
        reason = in.position > inputSize + ppmSlackBytes ? cutShort : ppm->failure();
    return symbol;
}

// Decodes one step of a PPMd block: a byte, or after the escape byte a code: the end of the
// block, the end of the member, a filter, a match, or the escape byte itself.
bool Rar29Unpacker::ppmStep(bool& memberEnds)
{
    PpmdInput in{input, inputSize, bitPosition >> 3};
    bool ok = ppmCode(in, memberEnds);
    if (!ppmBlock)
        return ok; // the block ended and readTables has placed the bit reader
    bitPosition = in.position * 8;
    return ok;
}

bool Rar29Unpacker::ppmCode(PpmdInput& in, bool& memberEnds)
{
    int symbol = ppmDecode(in);
    if (symbol < 0)
        return false;
    if (static_cast<unsigned>(symbol) != ppmEscape) {
        put(static_cast<unsigned char>(symbol));
        return true;
    }
    int code = ppmDecode(in);
    if (code < 0)
        return false;
    switch (code) {
    case 0:
        bitPosition = in.position * 8;
        if (!readTables())
            return false;
        in.position = bitPosition >> 3;
        return true;
    case 2:
        memberEnds = true;
        return true;
    case 3:
        return readFilterFromPpm(in);
    case 4: {
        std::uint32_t distance = 0;
        for (int i = 0; i < 3; ++i) {
            int byte = ppmDecode(in);
            if (byte < 0)
                return false;
            distance = (distance << 8) | static_cast<unsigned>(byte);
        }
        int length = ppmDecode(in);
        if (length < 0)
            return false;
        copyMatch(static_cast<unsigned>(length) + 32, distance + 2);
        return true;
    }
    case 5: {
        int length = ppmDecode(in);
        if (length < 0)
            return false;
        copyMatch(static_cast<unsigned>(length) + 4, 1);
        return true;
    }
    default:
        put(static_cast<unsigned char>(ppmEscape));
        return true;
    }
}

// ---- Filters --------------------------------------------------------------------------------

bool Rar29Unpacker::readFilterFromBits()
{
    const unsigned first = readBits(8);
    std::size_t length = (first & 7) + 1;
    if (length == 7)
        length = readBits(8) + 7;
    else if (length == 8)
        length = readBits(16);
    std::vector<unsigned char> code(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (overran())
            return fail(cutShort);
        code[i] = static_cast<unsigned char>(readBits(8));
    }
    if (overran())
        return fail(cutShort);
    return defineFilter(first, code.data(), length);
}

bool Rar29Unpacker::readFilterFromPpm(PpmdInput& in)
{
    int first = ppmDecode(in);
    if (first < 0)
        return false;
    std::size_t length = (first & 7) + 1;
    if (length == 7) {
        int extra = ppmDecode(in);
        if (extra < 0)
            return false;
        length = static_cast<std::size_t>(extra) + 7;
    } else if (length == 8) {
        int high = ppmDecode(in);
        int low = high < 0 ? -1 : ppmDecode(in);
        if (low < 0)
            return false;
        length = (static_cast<std::size_t>(high) << 8) | static_cast<std::size_t>(low);
    }
    std::vector<unsigned char> code(length);
    for (std::size_t i = 0; i < length; ++i) {
        int byte = ppmDecode(in);
        if (byte < 0)
            return false;
        code[i] = static_cast<unsigned char>(byte);
    }
    return defineFilter(static_cast<unsigned>(first), code.data(), length);
}

// Reads a filter's definition: which program (a new one, or one defined before), where its
// block starts and how long it is, its parameters, and for a new program the program itself,
// which must be one of the standard ones.
bool Rar29Unpacker::defineFilter(unsigned firstByte, const unsigned char* code, std::size_t size)
{
    CodeBits in{code, size};
    unsigned number = lastFilter;
    if (firstByte & 0x80) {
        number = in.number();
        if (number == 0) {
            definedFilters.clear();
            pendingFilters.clear();
        } else {
            --number;
        }
    }
    if (number > definedFilters.size())
        return fail("damaged packed data (a filter that was never defined)");
    lastFilter = number;
    const bool isNew = number == definedFilters.size();
    if (isNew) {
        if (number >= maxDefinedFilters)
            return fail("damaged packed data (too many filter programs)");
        definedFilters.push_back({RarFilterKind::unknown, 0});
    }
    if (pendingFilters.size() >= maxPendingFilters)
        return fail("damaged packed data (too many filters waiting for their blocks)");
    PendingFilter filter{};
    std::uint32_t blockStart = in.number();
    if (firstByte & 0x40)
        blockStart += 258;
    filter.start = produced + blockStart;
    filter.length = (firstByte & 0x20) ? in.number() : definedFilters[number].lastLength;
    definedFilters[number].lastLength = filter.length;
    filter.registers[3] = filterGlobalAddress;
    filter.registers[4] = filter.length;
    if (firstByte & 0x10) {
        unsigned mask = in.peek() >> 9;
        in.skip(7);
        for (unsigned i = 0; i < 7; ++i) {
            if (mask & (1u << i))
                filter.registers[i] = in.number();
        }
    }
    if (isNew) {
        std::uint32_t programSize = in.number();
        if (programSize == 0 || programSize >= 0x10000 || programSize > size)
            return fail(damaged);
        std::vector<unsigned char> program(programSize);
        for (std::uint32_t i = 0; i < programSize; ++i) {
            program[i] = static_cast<unsigned char>(in.peek() >> 8);
            in.skip(8);
        }
        if (in.overran())
            return fail(damaged);
        definedFilters[number].kind = identifyRarFilter(program.data(), programSize);
    }
    if (definedFilters[number].kind == RarFilterKind::unknown)
        return fail("a filter program that is not one of the standard filters");
    filter.kind = definedFilters[number].kind;
    if (firstByte & 0x08) {
        // Data for the program's own use; the standard filters have none to read.
        if (in.number() > maxFilterGlobalData)
            return fail(damaged);
    }
    if (filter.registers[4] != filter.length || filter.length > rarFilterMemorySize)
        return fail("damaged packed data (a filter block that does not fit the filter)");
    pendingFilters.push_back(filter);
    return true;
}

std::size_t Rar29Unpacker::applyFilter(const PendingFilter& filter)
{
    filterWork += filter.length;
    return runRarFilter(filter.kind, filterMemory.get(), filter.length, filter.registers,
                        static_cast<std::uint32_t>(filter.start - memberStart));
}

// Runs the filter whose block has all arrived, and the filters chained to it (those over the
// same block, each taking the output of the one before), and passes the result on.
bool Rar29Unpacker::runFilters()
{
    const PendingFilter filter = pendingFilters.front();
    pendingFilters.pop_front();
    if (!filterMemory) {
        filterMemory.reset(new (std::nothrow) unsigned char[rarFilterMemorySize + 16]());
        if (!filterMemory)
            return fail("out of memory for a filter");
    }
    unsigned char* memory = filterMemory.get();
    const std::size_t from = static_cast<std::size_t>(filter.start) & windowMask;
    const std::size_t first = std::min<std::size_t>(filter.length, windowSize - from);
    std::memcpy(memory, window.get() + from, first);
    std::memcpy(memory + first, window.get(), filter.length - first);
    std::size_t outAt = applyFilter(filter);
    while (!pendingFilters.empty() && pendingFilters.front().start == filter.start &&
           pendingFilters.front().length == filter.length) {
        if (outAt)
            std::memmove(memory, memory + outAt, filter.length);
        outAt = applyFilter(pendingFilters.front());
        pendingFilters.pop_front();
    }
    if (filterWork > filterBudget)
        return fail("damaged packed data (its filters run over more bytes than the member has)");
    emitBytes(filter.start, memory + outAt, filter.length);
    written = filter.start + filter.length;
    return true;
}

// ---- The window and the output --------------------------------------------------------------

void Rar29Unpacker::emitBytes(std::uint64_t at, const unsigned char* bytes, std::size_t count)
{
    const std::uint64_t lo = std::max(at, memberStart);
    const std::uint64_t hi = std::min(at + count, memberEnd);
    if (lo >= hi)
        return;
    const std::size_t n = static_cast<std::size_t>(hi - lo);
    if (sink && !sinkFailed && !sink->append(bytes + (lo - at), n))
        sinkFailed = true;
    delivered += n;
}

void Rar29Unpacker::emit(std::uint64_t from, std::uint64_t to)
{
    while (from < to) {
        const std::size_t at = static_cast<std::size_t>(from) & windowMask;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, windowSize - at));
        emitBytes(from, window.get() + at, n);
        from += n;
    }
}

// Passes on the bytes of the window up to the first filter whose block has not all arrived.
bool Rar29Unpacker::writeOut()
{
    while (written < produced) {
        while (!pendingFilters.empty() && pendingFilters.front().start < written)
            pendingFilters.pop_front();
        if (pendingFilters.empty() || pendingFilters.front().start >= produced) {
            emit(written, produced);
            written = produced;
            break;
        }
        const PendingFilter& filter = pendingFilters.front();
        if (filter.start > written) {
            emit(written, filter.start);
            written = filter.start;
        }
        if (filter.start + filter.length > produced)
            break;
        if (!runFilters())
            return false;
    }
    return !sinkFailed || fail("the member's bytes could not be kept");
}

bool Rar29Unpacker::growWindow(std::size_t needed)
{
    std::size_t size = std::max(windowSize, minWindow);
    while (size < needed && size < dictionary)
        size <<= 1;
    size = std::min(size, dictionary);
    if (size <= windowSize)
        return true;
    unsigned char* grown = new (std::nothrow) unsigned char[size]();
    if (!grown)
        return fail("out of memory for the window");
    // Until the window reaches the dictionary size the stream never wraps around it.
    if (window)
        std::memcpy(grown, window.get(), windowSize);
    window.reset(grown);
    windowSize = size;
    windowMask = size - 1;
    return true;
}

void Rar29Unpacker::updateStepLimit()
{
    std::uint64_t limit = written + windowSize - maxStep;
    if (windowSize < dictionary)
        limit = std::min<std::uint64_t>(limit, windowSize - maxStep);
    limit = std::min<std::uint64_t>(limit, written + windowSize / 2);
    stepLimit = limit;
}

// Makes room in the window for the next step: grows it while the stream is younger than the
// dictionary, and passes bytes on.
bool Rar29Unpacker::makeRoom()
{
    const std::uint64_t needed = produced + maxStep;
    if (windowSize < dictionary && needed > windowSize &&
        !growWindow(static_cast<std::size_t>(std::min<std::uint64_t>(needed, dictionary))))
        return false;
    if (!writeOut())
        return false;
    if (needed - written > windowSize)
        return fail("damaged packed data (a filter's block does not fit the window)");
    updateStepLimit();
    // Bytes held back for a filter may leave no step before the limit: take one step anyway.
    if (stepLimit <= produced)
        stepLimit = produced + 1;
    return true;
}

// ---- Members --------------------------------------------------------------------------------

void Rar29Unpacker::resetStream()
{
    produced = written = 0;
    ppmBlock = false;
    tablesRead = false;
    std::memset(lengthTable, 0, sizeof lengthTable);
    std::fill(std::begin(oldDistances), std::end(oldDistances), 0u);
    lastDistance = 0;
    lastLength = 0;
    lowDistanceRepeats = 0;
    previousLowDistance = 0;
    ppmEscape = 2;
    if (ppm)
        ppm->reset();
    definedFilters.clear();
    pendingFilters.clear();
    lastFilter = 0;
}

// Reads what may follow the member's last byte in its packed data: the end of the block,
// which tells the next member of a solid archive whether it starts with new tables.
bool Rar29Unpacker::finishMember()
{
    for (int i = 0; i < 4; ++i) {
        if (ppmBlock) {
            // The range decoder reads ahead, so the end may be coded in bytes already read.
            PpmdInput in{input, inputSize, bitPosition >> 3};
            if (ppm->decode(in) != static_cast<int>(ppmEscape))
                return true;
            int code = ppm->decode(in);
            bitPosition = in.position * 8;
            if (code != 0)
                return true;
            if (!readTables())
                return true;
            continue;
        }
        if (bitPosition >= inputBits)
            return true;
        const std::size_t before = bitPosition;
        if (decodeSymbol(literalTable) != 256 || overran()) {
            bitPosition = before;
            return true;
        }
        bool ends = false;
        if (!readEndOfBlock(ends) || ends)
            return true;
    }
    return true;
}

bool Rar29Unpacker::unpack(const unsigned char* packed, std::size_t packedSize,
                           std::size_t unpackedSize, bool solid, MemberBlock* out)
{
    input = packed;
    inputSize = packedSize;
    bitPosition = 0;
    inputBits = packedSize * 8;
    sink = out;
    sinkFailed = false;
    reason = "";
    if (dictionary > maxDictionary)
        return fail("its dictionary is larger than 256 MiB");
    if (!solid || !started)
        resetStream();
    started = true;
    memberStart = produced;
    memberEnd = produced + unpackedSize;
    delivered = 0;
    filterWork = 0;
    filterBudget = 4 * static_cast<std::uint64_t>(unpackedSize) + 2 * rarFilterMemorySize;
    // A PPMd stream spends about one symbol a byte; the rest goes to codes and filters.
    idleBudget = 2 * static_cast<std::uint64_t>(unpackedSize) + ppmSymbolsBesidesOutput;
    if (unpackedSize == 0 && packedSize == 0)
        return true;
    const std::uint64_t firstNeed = produced + std::min<std::uint64_t>(unpackedSize, dictionary) + maxStep;
    if (windowSize < dictionary &&
        !growWindow(static_cast<std::size_t>(std::min<std::uint64_t>(firstNeed, dictionary))))
        return false;
    if (!tablesRead && !readTables())
        return false;
    updateStepLimit();
    bool ends = false;
    const std::size_t slack = ppmSlackBytes * 8;
    while (produced < memberEnd) {
        if (produced >= stepLimit && !makeRoom())
            return false;
        if (!(ppmBlock ? ppmStep(ends) : lzStep(ends)))
            return false;
        if (bitPosition > inputBits + (ppmBlock ? slack : 0))
            return fail(cutShort);
        if (ends)
            break;
    }
    if (!ends)
        finishMember();
    if (!writeOut())
        return false;
    // Short of the stated size with the stream not ended, a filter's block held bytes back.
    if (delivered < unpackedSize)
        return fail(ends ? "damaged packed data (the member ends early)"
                         : "damaged packed data (a filter's block runs past the member's end)");
    return true;
}

} // namespace rar
} // namespace vitrel
