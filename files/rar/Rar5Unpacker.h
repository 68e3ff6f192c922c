#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vitrel {
namespace rar {

class MemberBlock;

// Unpacks members packed with the RAR 5 method (compression methods 1 to 5 of the RAR 5
// format, algorithm version 0): an LZ coder whose literals, lengths and distances are coded
// with Huffman tables sent in blocks, and the filters delta, E8, E8E9 and ARM that the coder
// lays over ranges of the output. One unpacker serves one member, or the members of a solid
// stream in archive order, each continuing from the window, tables and distances the previous
// one left.
//
// The window is at most the dictionary size the member declares and at most maxDictionary;
// it is allocated as the output grows (never larger than the next power of two above the bytes
// the stream has produced), so a header that claims a large dictionary or size costs only what
// the data really fills. The unpacker never reads past the packed bytes it is given, writes at
// most the stated size, and does a bounded amount of work per packed bit or unpacked byte.
class Rar5Unpacker {
public:
    // The largest dictionary the unpacker accepts.
    static constexpr std::uint64_t maxDictionary = 256u * 1024u * 1024u;

    Rar5Unpacker();
    ~Rar5Unpacker();

    Rar5Unpacker(const Rar5Unpacker&) = delete;
    Rar5Unpacker& operator=(const Rar5Unpacker&) = delete;

    // Sets the dictionary size the next members declare (the file header's compression
    // information); a member declaring more than maxDictionary is refused by unpack.
    void setDictionarySize(std::uint64_t bytes) { dictionary = bytes; }

    // Unpacks one member of unpackedSize bytes from packedSize bytes at packed into out, or
    // into nothing when out is null (an earlier member of a solid stream). With solid set, the
    // member continues the stream of the member unpacked before it by this unpacker; otherwise
    // it starts afresh. Returns false, with the reason in failure(), when the dictionary is too
    // large, the packed data is damaged or ends before the member does, or out refuses bytes.
    bool unpack(const unsigned char* packed, std::size_t packedSize, std::size_t unpackedSize,
                bool solid, MemberBlock* out);

    // Why the latest unpack failed; null after a success.
    const char* failure() const { return reason; }

    // The bytes the window holds now (it grows with the stream, up to the dictionary).
    std::size_t windowBytes() const { return windowSize; }

    // One Huffman table: code lengths turned into canonical codes, decoded through a quick
    // table indexed by the next quickBits bits and, for longer codes, by length limits.
    struct Table {
        static constexpr unsigned maxSymbols = 306;
        static constexpr unsigned quickBits = 10;
        unsigned limit[16] = {};        // first left-justified 16-bit code past length l
        unsigned first[16] = {};        // left-justified first code of length l
        unsigned position[16] = {};     // index in symbols of the first code of length l
        std::uint16_t symbols[maxSymbols] = {};
        std::uint16_t quick[1u << quickBits] = {}; // symbol, and its length in the top 4 bits
        unsigned count = 0;                          // symbols in the table
    };

    // A filter waiting for its range of the output to be unpacked.
    struct Filter {
        std::uint64_t start;  // first byte of its range, in the member's output
        std::uint32_t length; // bytes in its range
        unsigned type;
        unsigned channels;    // delta filter's channels
    };

private:
    // Bits of the packed stream, the first in the top bit.
    std::uint32_t peek32() const;
    unsigned readBits(unsigned count); // count <= 16
    unsigned decode(const Table& table);

    // The block structure and the tables at the start of a block.
    bool readBlockHeader();
    bool readTables();
    bool readFilter();

    // Decodes until the member is complete, the data ends or something is wrong.
    bool decodeMember();
    // A new match of the length slot, or one at the recent distance numbered index.
    bool newMatch(unsigned slot);
    bool recentMatch(unsigned index);
    std::uint64_t readDistance();
    bool copyMatch(std::uint64_t distance, std::uint32_t length);

    // Makes room in the window for the next symbol: grows it while it is below its limit, or
    // sends out what it holds.
    bool makeRoom();
    // The stream position up to which the window has room without makeRoom's work.
    std::uint64_t roomLimit() const;
    bool growWindow(std::size_t size);
    // Sends the window's bytes up to the current position through the pending filters.
    bool flush();
    bool writeRange(std::uint64_t from, std::uint64_t to);
    bool applyFilter(const Filter& filter);
    bool deliver(const unsigned char* bytes, std::size_t count);

    bool fail(const char* why);

    // The packed input of the member being unpacked, and the current block.
    const unsigned char* input = nullptr;
    std::size_t inputSize = 0;
    std::uint64_t bitPosition = 0;
    std::uint64_t blockEnd = 0;   // bit position where the current block's data ends
    bool lastBlock = false;
    bool tablesRead = false;

    Table mainTable;
    Table distanceTable;
    Table lowDistanceTable;
    Table lengthTable;

    // The window, as a ring of windowSize bytes (a power of two), and the stream's position.
    std::unique_ptr<unsigned char[]> window;
    std::size_t windowSize = 0;
    std::size_t windowLimit = 0;   // the window may grow up to this many bytes
    std::uint64_t streamPosition = 0; // bytes the whole (solid) stream has produced
    std::uint64_t memberStart = 0;    // stream position of the member's first byte

    // The member being unpacked: its size, the bytes sent, where they go.
    std::uint64_t wanted = 0;
    std::uint64_t written = 0; // member bytes sent out (or passed over when there is no out)
    MemberBlock* sink = nullptr;
    std::vector<Filter> filters;
    std::vector<unsigned char> filterBuffer;

    std::uint64_t recentDistances[4] = {};
    std::uint32_t lastLength = 0;
    std::uint64_t dictionary = maxDictionary;
    bool started = false;
    const char* reason = nullptr;
};

} // namespace rar
} // namespace vitrel
