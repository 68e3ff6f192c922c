#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace test {

// Writes streams in the RAR 2.0 method for tests: a seeded random walk through every kind of
// symbol the method has (literals, matches with new distances, the last match again, recent
// distances, short matches, table switches, the multimedia mode with one to four channels),
// each match reaching only bytes already made. The writer does not know the bytes its stream
// unpacks to (the multimedia mode codes prediction errors); a test learns them from a reader.

// What one stream holds.
struct Rar20StreamShape {
    std::uint32_t seed;
    std::size_t size;         // the bytes the stream unpacks to
    bool lz = true;           // literals and matches
    unsigned audioChannels;   // 0: no multimedia blocks; otherwise their channel count
    bool switchTables = true; // send new tables along the way
};

// Writes the streams of a solid run: the first starts afresh, each later one continues the
// stream before it (keeping its tables). Returns each member's packed bytes.
std::vector<std::string> rar20Streams(const std::vector<Rar20StreamShape>& shapes);

// Returns a RAR 1.5 to 4 archive holding the packed members (version 2.0, method 0x33), named
// m0, m1, ..., with the sizes and CRC-32s given; solid marks the archive and every member after
// the first as continuing the stream.
std::string rar20Archive(const std::vector<std::string>& packed,
                         const std::vector<std::size_t>& sizes,
                         const std::vector<std::uint32_t>& crcs, bool solid);

} // namespace test
} // namespace vitrel
