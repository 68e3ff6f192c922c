#include "support/Rar5StreamWriter.h"

namespace vitrel {
namespace test {

namespace {

// The tables, in the order the format sends their lengths: main (306), distances (64), low
// distance bits (16), repeat lengths (44).
enum Table { mainTable, distanceTable, lowTable, lengthTable };
constexpr unsigned tableSizes[4] = {306, 64, 16, 44};

// The fixed code lengths: each table's first symbols one bit shorter than the rest, in the
// numbers that fill the code space exactly.
unsigned codeLength(unsigned table, unsigned symbol)
{
    switch (table) {
    case mainTable: return symbol < 206 ? 8 : 9;   // 206/256 + 100/512 = 1
    case distanceTable: return 6;                    // 64/64
    case lowTable: return 4;                         // 16/16
    default: return symbol < 20 ? 5 : 6;             // 20/32 + 24/64 = 1
    }
}

// The canonical code of the symbol: codes in order of length, then of symbol.
std::uint32_t codeOf(unsigned table, unsigned symbol)
{
    std::uint32_t code = 0;
    unsigned length = codeLength(table, 0);
    for (unsigned s = 0; s < symbol; ++s) {
        ++code;
        if (codeLength(table, s + 1) > length) {
            code <<= codeLength(table, s + 1) - length;
            length = codeLength(table, s + 1);
        }
    }
    return code;
}

unsigned highestBit(std::uint64_t value)
{
    unsigned bit = 0;
    while (value >> (bit + 1))
        ++bit;
    return bit;
}

} // namespace

Rar5StreamWriter::Rar5StreamWriter(bool tablesInFirstBlock) : currentHasTables(tablesInFirstBlock)
{
    if (currentHasTables)
        writeTables();
}

void Rar5StreamWriter::bits(std::uint32_t value, unsigned count)
{
    for (unsigned i = count; i-- > 0;)
        current.push_back(((value >> i) & 1) != 0);
}

void Rar5StreamWriter::symbol(unsigned table, unsigned value)
{
    bits(codeOf(table, value), codeLength(table, value));
}

void Rar5StreamWriter::writeTables()
{
    // The code of the code lengths: symbols 0 to 15 of four bits each (so each length is
    // sent as itself in four bits), 16 to 19 unused.
    for (unsigned i = 0; i < 20; ++i)
        bits(i < 16 ? 4 : 0, 4);
    for (unsigned table = 0; table < 4; ++table) {
        for (unsigned s = 0; s < tableSizes[table]; ++s)
            bits(codeLength(table, s), 4);
    }
}

void Rar5StreamWriter::literal(unsigned char byte)
{
    symbol(mainTable, byte);
}

void Rar5StreamWriter::literals(const std::string& bytes)
{
    for (char byte : bytes)
        literal(static_cast<unsigned char>(byte));
}

// Sends a length by its slot (in the table given, from symbol base on) and extra bits.
void Rar5StreamWriter::lengthCode(unsigned table, unsigned base, std::uint32_t length)
{
    std::uint32_t value = length - 2;
    if (value < 8) {
        symbol(table, base + value);
        return;
    }
    unsigned extraBits = highestBit(value) - 2;
    unsigned slot = 4 * (extraBits + 1) + ((value >> extraBits) & 3);
    symbol(table, base + slot);
    bits(value & ((1u << extraBits) - 1), extraBits);
}

void Rar5StreamWriter::match(std::uint32_t length, std::uint64_t distance)
{
    length -= (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
    lengthCode(mainTable, 262, length);
    std::uint64_t d = distance - 1;
    if (d < 4) {
        symbol(distanceTable, static_cast<unsigned>(d));
        return;
    }
    unsigned top = highestBit(d);
    unsigned extraBits = top - 1;
    unsigned slot = 2 * top + static_cast<unsigned>((d >> extraBits) & 1);
    symbol(distanceTable, slot);
    std::uint64_t extra = d & ((std::uint64_t(1) << extraBits) - 1);
    if (extraBits < 4) {
        bits(static_cast<std::uint32_t>(extra), extraBits);
        return;
    }
    std::uint64_t high = extra >> 4;
    unsigned highBits = extraBits - 4;
    if (highBits > 16) {
        bits(static_cast<std::uint32_t>(high >> 16), highBits - 16);
        bits(static_cast<std::uint32_t>(high & 0xFFFF), 16);
    } else {
        bits(static_cast<std::uint32_t>(high), highBits);
    }
    symbol(lowTable, static_cast<unsigned>(extra & 15));
}

void Rar5StreamWriter::repeatLast()
{
    symbol(mainTable, 257);
}

void Rar5StreamWriter::recent(unsigned index, std::uint32_t length)
{
    symbol(mainTable, 258 + index);
    lengthCode(lengthTable, 0, length);
}

void Rar5StreamWriter::filter(unsigned type, std::uint32_t start, std::uint32_t length, unsigned channels)
{
    symbol(mainTable, 256);
    for (std::uint32_t number : {start, length}) {
        unsigned bytes = number > 0xFFFFFF ? 4 : number > 0xFFFF ? 3 : number > 0xFF ? 2 : 1;
        bits(bytes - 1, 2);
        for (unsigned i = 0; i < bytes; ++i)
            bits((number >> (8 * i)) & 0xFF, 8);
    }
    bits(type, 3);
    if (type == 0)
        bits(channels - 1, 5);
}

void Rar5StreamWriter::closeBlock(bool last)
{
    std::string data((current.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i])
            data[i / 8] = static_cast<char>(data[i / 8] | (0x80 >> (i % 8)));
    }
    unsigned bitsInLast = current.size() % 8 ? static_cast<unsigned>(current.size() % 8) : 8;
    unsigned sizeBytes = data.size() > 0xFFFF ? 3 : data.size() > 0xFF ? 2 : 1;
    unsigned flags = (bitsInLast - 1) | (sizeBytes - 1) << 3 | (last ? 0x40 : 0) |
                     (currentHasTables ? 0x80 : 0);
    unsigned check = 0x5A ^ flags;
    std::string size;
    for (unsigned i = 0; i < sizeBytes; ++i) {
        size += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
        check ^= (data.size() >> (8 * i)) & 0xFF;
    }
    done += static_cast<char>(flags);
    done += static_cast<char>(check & 0xFF);
    done += size + data;
    current.clear();
}

void Rar5StreamWriter::nextBlock(bool tables)
{
    closeBlock(false);
    currentHasTables = tables;
    if (tables)
        writeTables();
}

std::string Rar5StreamWriter::finish()
{
    closeBlock(true);
    return done;
}

} // namespace test
} // namespace vitrel
