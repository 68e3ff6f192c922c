#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

// The packed bytes a PPMd block reads, one at a time; past the end they read as zero and are
// counted, so the caller can tell a stream that ran out from one that ended in time.
struct PpmdInput {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    unsigned next()
    {
        unsigned byte = position < size ? data[position] : 0u;
        ++position;
        return byte;
    }
};

// The PPMd variant H model of RAR 2.9 to 4 with its range decoder: a context model over the
// preceding bytes (order 2 to 64), kept in an arena of units it allocates itself, that predicts
// each byte and decodes it from the range-coded stream. The arena is the size the stream asks
// for (1 to 256 MiB); it is taken from the C heap and never cleared, so the pages the model
// never reaches cost nothing, and the model reaches about as much of it as the bytes it
// decodes let it grow.
//
// Every link inside the model is an offset into the arena checked before it is followed, and
// every search is bounded by the count it searches, so a hostile stream makes the decoder fail
// (decode returns -1) instead of reading outside the arena or looping.
class PpmdModel {
public:
    PpmdModel();
    ~PpmdModel();

    PpmdModel(const PpmdModel&) = delete;
    PpmdModel& operator=(const PpmdModel&) = delete;

    // Starts a PPMd block from its header bytes in input: the flags byte (order, whether the
    // model restarts, whether an escape byte follows), the model size in MiB less one when it
    // restarts, and the escape byte, which goes into escape. Then starts the range decoder.
    // maxArena bounds the model size the stream may ask for. Returns false, with a reason, when
    // the header is not valid or the model cannot be had.
    bool startBlock(PpmdInput& input, unsigned& escape, std::size_t maxArena);

    // Decodes one byte from input; -1 when the stream is damaged.
    int decode(PpmdInput& input);

    // Forgets the model, so the next block must restart it.
    void reset();

    // Returns why startBlock or decode last failed.
    const char* failure() const { return reason; }

private:
    struct State;
    struct Context;
    struct SeeSlot {
        std::uint16_t summ;
        unsigned char shift;
        unsigned char count;
    };

    // The arena and its allocator of units.
    bool allocateArena(std::size_t size);
    void initAllocator();
    std::uint32_t allocContext();
    std::uint32_t allocUnits(unsigned count);
    std::uint32_t allocUnitsRare(unsigned index);
    std::uint32_t expandUnits(std::uint32_t old, unsigned oldCount);
    std::uint32_t shrinkUnits(std::uint32_t old, unsigned oldCount, unsigned newCount);
    void freeUnits(std::uint32_t block, unsigned count);
    void insertNode(std::uint32_t block, unsigned index);
    std::uint32_t removeNode(unsigned index);
    void splitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex);
    void glueFreeBlocks();

    // The model.
    void startModel(unsigned order);
    void restartModel();
    bool updateModel();
    std::uint32_t createSuccessors(bool skip, State* found);
    void rescale(Context* context);
    bool decodeBinary(Context* context);
    bool decodeFirst(Context* context);
    bool decodeMasked(Context* context);
    void updateFirst(Context* context, State* state);
    std::uint32_t createChild(Context* parent, State* state, const State& first);
    State* find(Context* context, unsigned symbol) const;
    void updateMasked(Context* context, State* state);
    SeeSlot* escapeFrequency(Context* context, unsigned unmasked, unsigned& scale);
    static void updateSee(SeeSlot* slot);
    void clearMask();

    // The range decoder.
    void startDecoder(PpmdInput& input);
    bool currentCount(unsigned scale, unsigned& count);
    unsigned currentShiftCount(unsigned shift);
    void decodeRange(unsigned low, unsigned high);
    void normalize(PpmdInput& input);

    // Pointers from arena offsets and back; offset 0 is no link.
    unsigned char* at(std::uint32_t offset) const { return base + offset; }
    Context* context(std::uint32_t offset) const;
    State* stats(const Context* context) const;
    State* stateAt(std::uint32_t offset) const;
    State* oneState(Context* context) const;
    std::uint32_t offsetOf(const void* pointer) const
    {
        return static_cast<std::uint32_t>(static_cast<const unsigned char*>(pointer) - base);
    }
    // Tells whether offset can hold bytes units of the model (it lies above the text area).
    bool holdsUnits(std::uint32_t offset, std::size_t bytes) const
    {
        return offset > text && offset <= heapEnd && bytes <= heapEnd - offset;
    }

    unsigned char* base = nullptr; // the arena, from the C heap, freed with it
    std::size_t arenaSize = 0;      // the model size of the stream, without the margins
    std::uint32_t heapEnd = 0;
    std::uint32_t text = 0;         // where the next byte of raw history goes
    std::uint32_t unitsStart = 0;
    std::uint32_t loUnit = 0;
    std::uint32_t hiUnit = 0;
    unsigned glueCount = 0;
    std::uint32_t freeList[38];
    unsigned char indexToUnits[38];
    unsigned char unitsToIndex[128];

    Context* minContext = nullptr;
    Context* maxContext = nullptr;
    State* foundState = nullptr;
    unsigned maxOrder = 0;
    unsigned orderFall = 0;
    unsigned initEscape = 0;
    unsigned prevSuccess = 0;
    unsigned hiBitsFlag = 0;
    int runLength = 0;
    int initRunLength = 0;
    unsigned numMasked = 0;
    unsigned char escCount = 0;
    unsigned char charMask[256];
    unsigned char ns2Index[256];
    unsigned char ns2BinaryIndex[256];
    unsigned char hb2Flag[256];
    std::uint16_t binSumm[128][64];
    std::uint16_t initialBinSumm[128][64];
    SeeSlot see[25][16];
    SeeSlot initialSee[25][16];
    SeeSlot dummySee;
    bool started = false;
    bool broken = false;

    std::uint32_t heapStart = 0;
    std::uint32_t low = 0;
    std::uint32_t code = 0;
    std::uint32_t range = 0;
    const char* reason = "";
};

} // namespace rar
} // namespace vitrel
