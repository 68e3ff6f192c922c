#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace test {

// Writes packed data in the RAR 5 method, symbol by symbol, for tests that need streams no
// archive at hand holds (each filter, hostile distances, filter ranges). A block that sends
// tables sends the same fixed Huffman tables, which give the symbols of each table codes of
// about equal length: no compression, only a faithful coding.
class Rar5StreamWriter {
public:
    // Starts the first block, with the tables or (to test their absence) without.
    explicit Rar5StreamWriter(bool tablesInFirstBlock = true);

    // One literal byte, or each byte of a string.
    void literal(unsigned char byte);
    void literals(const std::string& bytes);

    // A new match of length bytes from distance back (length as the output sees it: the
    // writer takes off what the format adds for far distances).
    void match(std::uint32_t length, std::uint64_t distance);

    // The last match again.
    void repeatLast();

    // A match of length bytes at the recent distance numbered index (0 the latest).
    void recent(unsigned index, std::uint32_t length);

    // A filter of the type (0 delta, 1 E8, 2 E8E9, 3 ARM, others unknown) over length bytes
    // from start bytes on after the current position; channels for the delta filter.
    void filter(unsigned type, std::uint32_t start, std::uint32_t length, unsigned channels = 1);

    // Ends the current block and starts another, with the tables or without.
    void nextBlock(bool tables = true);

    // Returns the packed data: every block, the last marked so.
    std::string finish();

private:
    void bits(std::uint32_t value, unsigned count);
    void symbol(unsigned table, unsigned value);
    void lengthCode(unsigned table, unsigned base, std::uint32_t length);
    void writeTables();
    void closeBlock(bool last);

    std::string done;              // the finished blocks
    std::vector<bool> current;     // the bits of the block being written
    bool currentHasTables = true;
};

} // namespace test
} // namespace vitrel
