#pragma once

#include "files/rar/PpmdModel.h"
#include "files/rar/RarFilters.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The most memory a PPMd block may ask for; the fuzzing build lowers it so each input stays
// cheap.
#ifndef VITREL_RAR_MAX_PPMD_MODEL
#define VITREL_RAR_MAX_PPMD_MODEL (std::size_t(256) << 20)
#endif

namespace vitrel {
namespace rar {

class MemberBlock;

// Unpacks members packed with the method of RAR 2.9 to 4 (unpack versions 29 and 36): blocks
// of LZSS over a window of up to 4 MiB with Huffman-coded literals, lengths and distances,
// blocks of PPMd variant H, and the standard filters RAR applies to x86 and IA-64 code, to
// interleaved channels, to pictures and to audio. One unpacker serves one member, or the
// members of a solid archive in archive order, each continuing from the window, tables, model
// and filters the previous one left.
//
// The unpacker never reads past the packed bytes it is given (bits beyond them read as zero),
// writes at most the stated size, and its time is linear in the packed and unpacked bytes:
// each step of the coder reads at least one bit or puts a byte, the filters run over no more
// than a few times the member's size, and a PPMd stream that runs on without output is cut
// off. The window grows as the stream does, up to its dictionary size (256 KiB for a smaller
// dictionary: a filter's block may be that long, as in the format's readers); the PPMd model
// takes the memory its stream asks for, up to the bound given.
class Rar29Unpacker {
public:
    // dictionarySize is the archive's for the member (64 KiB to 4 MiB); maxPpmdModel bounds
    // the memory a PPMd block may ask for (the format allows 256 MiB).
    explicit Rar29Unpacker(std::size_t dictionarySize = 0x400000,
                           std::size_t maxPpmdModel = VITREL_RAR_MAX_PPMD_MODEL);
    ~Rar29Unpacker();

    Rar29Unpacker(const Rar29Unpacker&) = delete;
    Rar29Unpacker& operator=(const Rar29Unpacker&) = delete;

    // Unpacks one member of unpackedSize bytes from packedSize bytes at packed into out, or
    // into nothing when out is null (an earlier member of a solid archive). With solid set, the
    // member continues the stream of the member unpacked before it by this unpacker; otherwise
    // it starts afresh. Returns false, with a reason in failure() and out holding what was
    // unpacked so far, when the packed data is damaged, ends before the member does, asks for
    // a filter that is not a standard one or for more memory than allowed, or out refuses the
    // bytes.
    bool unpack(const unsigned char* packed, std::size_t packedSize, std::size_t unpackedSize,
                bool solid, MemberBlock* out);

    // Returns why the last unpack failed.
    const char* failure() const { return reason; }

    // A table of canonical Huffman codes of up to 15 bits, decoded through a table indexed by
    // the next quickBits bits and, for longer codes, by the limits of each length.
    struct HuffmanTable {
        static constexpr unsigned quickBits = 10;
        std::uint32_t limits[17];    // first left-aligned 16-bit code value past each length
        std::uint16_t firsts[17];    // index in symbols of the first code of each length
        std::uint16_t symbols[306];  // the symbols in code order
        std::uint16_t quick[1u << quickBits]; // symbol and length (high 4 bits) of short codes
        unsigned count = 0;          // symbols with a code
    };

private:
    // A filter waiting for its block: where the block starts in the stream, its length, the
    // kind and its parameters.
    struct PendingFilter {
        std::uint64_t start;
        std::uint32_t length;
        RarFilterKind kind;
        std::uint32_t registers[7];
    };
    // A filter program the stream has defined: its kind and the block length it used last.
    struct DefinedFilter {
        RarFilterKind kind;
        std::uint32_t lastLength;
    };

    void resetStream();
    bool fail(const char* why);

    // The bit reader over the member's packed bytes.
    unsigned peekBits() const
    {
        const std::size_t byte = bitPosition >> 3;
        if (byte + 4 > inputSize)
            return peekBitsNearEnd();
        const std::uint32_t bits = (std::uint32_t(input[byte]) << 24) |
                                   (std::uint32_t(input[byte + 1]) << 16) |
                                   (std::uint32_t(input[byte + 2]) << 8) | input[byte + 3];
        return ((bits << (bitPosition & 7)) >> 16) & 0xffff;
    }
    unsigned peekBitsNearEnd() const;
    void skipBits(unsigned count) { bitPosition += count; }
    unsigned readBits(unsigned count);
    bool overran() const { return bitPosition > inputBits; }
    unsigned decodeSymbol(const HuffmanTable& table);
    static void buildTable(HuffmanTable& table, const unsigned char* lengths, unsigned count);

    // The steps of the LZSS coder.
    bool readTables();
    bool readBlockStart();
    void literalRun();
    bool lzStep(bool& memberEnds);
    bool readEndOfBlock(bool& memberEnds);
    bool ppmStep(bool& memberEnds);
    bool ppmCode(PpmdInput& in, bool& memberEnds);
    int ppmDecode(PpmdInput& in);
    bool readFilterFromBits();
    bool readFilterFromPpm(PpmdInput& in);
    bool defineFilter(unsigned firstByte, const unsigned char* code, std::size_t size);
    bool finishMember();

    // The window and what leaves it.
    void put(unsigned char byte) { window[produced++ & windowMask] = byte; }
    void copyMatch(unsigned length, std::uint32_t distance);
    bool makeRoom();
    bool growWindow(std::size_t needed);
    bool writeOut();
    bool runFilters();
    std::size_t applyFilter(const PendingFilter& filter);
    void emit(std::uint64_t from, std::uint64_t to);
    void emitBytes(std::uint64_t at, const unsigned char* bytes, std::size_t count);
    void updateStepLimit();

    const std::size_t dictionary;
    const std::size_t maxModel;
    const char* reason = "";

    // The packed input of the member being unpacked.
    const unsigned char* input = nullptr;
    std::size_t inputSize = 0;
    std::size_t bitPosition = 0;
    std::size_t inputBits = 0;

    // The window: positions count bytes from the start of the stream (which spans the members
    // of a solid archive); the window holds the last windowSize of them.
    std::unique_ptr<unsigned char[]> window;
    std::size_t windowSize = 0;
    std::size_t windowMask = 0;
    std::uint64_t produced = 0;   // bytes put into the window
    std::uint64_t written = 0;    // bytes passed on, filtered where the stream asked
    std::uint64_t stepLimit = 0;  // below this a step may put bytes without making room

    // The member being unpacked: where it starts in the stream and its size.
    std::uint64_t memberStart = 0;
    std::uint64_t memberEnd = 0;
    std::uint64_t delivered = 0;
    MemberBlock* sink = nullptr;
    bool sinkFailed = false;
    std::uint64_t filterWork = 0;
    std::uint64_t filterBudget = 0;
    std::uint64_t idleBudget = 0; // PPMd symbols the member may still decode

    // The coder's state.
    bool ppmBlock = false;
    bool tablesRead = false;
    bool started = false;
    unsigned char lengthTable[404];
    HuffmanTable literalTable, distanceTable, lowDistanceTable, repeatTable;
    std::uint32_t oldDistances[4] = {};
    std::uint32_t lastDistance = 0;
    unsigned lastLength = 0;
    unsigned lowDistanceRepeats = 0;
    unsigned previousLowDistance = 0;
    unsigned ppmEscape = 2;
    std::unique_ptr<PpmdModel> ppm;

    // The filters.
    std::vector<DefinedFilter> definedFilters;
    std::deque<PendingFilter> pendingFilters;
    unsigned lastFilter = 0;
    std::unique_ptr<unsigned char[]> filterMemory;
};

} // namespace rar
} // namespace vitrel
