#include "files/rar/PpmdModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vitrel {
namespace rar {

namespace {

constexpr unsigned unitSize = 12;         // a context, two states or a free-block node
constexpr unsigned indexCount = 38;       // sizes of blocks the allocator keeps lists of
constexpr unsigned maxFrequency = 124;    // a state's count before its context is rescaled
constexpr unsigned periodBits = 7;
constexpr unsigned totalBits = 14;        // precision of the binary contexts' probabilities
constexpr unsigned interval = 1u << 7;
constexpr unsigned binScale = 1u << totalBits;
constexpr std::uint32_t rangeTop = 1u << 24;
constexpr std::uint32_t rangeBottom = 1u << 15;
constexpr unsigned maxOrderLimit = 64;
constexpr std::uint16_t freeStamp = 0xffff; // marks a free block while free blocks are glued

constexpr std::uint16_t initialBinaryEscapes[8] = {0x3cdd, 0x1f3f, 0x59bf, 0x48f3,
                                                   0x64a1, 0x5abc, 0x6632, 0x6051};
constexpr unsigned char escapeByProbability[16] = {25, 14, 9, 7, 5, 5, 4, 4,
                                                   4,  3,  3, 3, 2, 2, 2, 2};

unsigned meanOf(unsigned summ)
{
    return (summ + (1u << (periodBits - 2))) >> periodBits;
}

} // namespace

// One symbol of a context: the byte, its count and the context that follows it (or, before
// that context exists, the place in the raw history where the byte was seen).
struct PpmdModel::State {
    std::uint8_t symbol;
    std::uint8_t freq;
    std::uint16_t successorLow;
    std::uint16_t successorHigh;

    std::uint32_t successor() const { return successorLow | (std::uint32_t(successorHigh) << 16); }
    void setSuccessor(std::uint32_t offset)
    {
        successorLow = static_cast<std::uint16_t>(offset);
        successorHigh = static_cast<std::uint16_t>(offset >> 16);
    }
};

// A context: its symbols (one kept in place of summFreq and stats), and its shorter suffix.
struct PpmdModel::Context {
    std::uint16_t numStats;
    std::uint16_t summFreq;
    std::uint16_t statsLow;
    std::uint16_t statsHigh;
    std::uint32_t suffix;

    std::uint32_t statsOffset() const { return statsLow | (std::uint32_t(statsHigh) << 16); }
    void setStats(std::uint32_t offset)
    {
        statsLow = static_cast<std::uint16_t>(offset);
        statsHigh = static_cast<std::uint16_t>(offset >> 16);
    }
};


PpmdModel::PpmdModel()
{
    static_assert(sizeof(State) == 6, "a state is six bytes");
    static_assert(sizeof(Context) == unitSize, "a context is one unit");
    unsigned units = 0;
    for (unsigned i = 0; i < indexCount; ++i) {
        units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
        indexToUnits[i] = static_cast<unsigned char>(units);
    }
    for (unsigned k = 0, i = 0; k < 128; ++k) {
        i += indexToUnits[i] < k + 1;
        unitsToIndex[k] = static_cast<unsigned char>(i);
    }
    ns2BinaryIndex[0] = 0;
    ns2BinaryIndex[1] = 2;
    std::memset(ns2BinaryIndex + 2, 4, 9);
    std::memset(ns2BinaryIndex + 11, 6, 256 - 11);
    for (unsigned i = 0; i < 3; ++i)
        ns2Index[i] = static_cast<unsigned char>(i);
    for (unsigned i = 3, value = 3, left = 1, step = 1; i < 256; ++i) {
        ns2Index[i] = static_cast<unsigned char>(value);
        if (--left == 0) {
            left = ++step;
            ++value;
        }
    }
    std::memset(hb2Flag, 0, 0x40);
    std::memset(hb2Flag + 0x40, 8, 0x100 - 0x40);
    dummySee = {0, periodBits, 64};
    // The probabilities every restart of the model begins from.
    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned m = 0; m < 64; m += 8)
                initialBinSumm[i][k + m] =
                    static_cast<std::uint16_t>(binScale - initialBinaryEscapes[k] / (i + 2));
    for (unsigned i = 0; i < 25; ++i)
        for (unsigned k = 0; k < 16; ++k)
            initialSee[i][k] = {static_cast<std::uint16_t>((5 * i + 10) << (periodBits - 4)),
                                periodBits - 4, 4};
}

PpmdModel::~PpmdModel()
{
    std::free(base);
}

void PpmdModel::reset()
{
    started = false;
    broken = false;
}

inline PpmdModel::Context* PpmdModel::context(std::uint32_t offset) const
{
    return reinterpret_cast<Context*>(base + offset);
}

inline PpmdModel::State* PpmdModel::stateAt(std::uint32_t offset) const
{
    return reinterpret_cast<State*>(base + offset);
}

inline PpmdModel::State* PpmdModel::stats(const Context* c) const
{
    return stateAt(c->statsOffset());
}

inline PpmdModel::State* PpmdModel::oneState(Context* c) const
{
    return reinterpret_cast<State*>(&c->summFreq);
}

// ---- The allocator of units ----------------------------------------------------------------
// Free blocks are linked through their second word; while free blocks are glued, each also
// carries a stamp and its size in units in its first word and a back link in its third.

namespace {

std::uint32_t load32(const unsigned char* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void store32(unsigned char* p, std::uint32_t value)
{
    std::memcpy(p, &value, 4);
}

std::uint16_t load16(const unsigned char* p)
{
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void store16(unsigned char* p, std::uint16_t value)
{
    std::memcpy(p, &value, 2);
}

} // namespace

bool PpmdModel::allocateArena(std::size_t size)
{
    if (base && arenaSize == size)
        return true;
    std::free(base);
    arenaSize = 0;
    // One unit before the heap keeps offset 0 free to mean no link (and serves as the head
    // of the list free blocks are glued in); one after it ends that list with a used stamp.
    // The model writes every other byte before it reads it, so the heap is not cleared.
    base = static_cast<unsigned char*>(std::malloc(size + 2 * unitSize));
    if (!base)
        return false;
    std::memset(base, 0, unitSize);
    std::memset(base + unitSize + size, 0, unitSize);
    arenaSize = size;
    heapStart = unitSize;
    heapEnd = static_cast<std::uint32_t>(heapStart + size);
    return true;
}

void PpmdModel::initAllocator()
{
    std::memset(freeList, 0, sizeof freeList);
    const std::uint32_t unitsBytes =
        static_cast<std::uint32_t>(unitSize * (arenaSize / 8 / unitSize * 7));
    text = heapStart;
    unitsStart = loUnit = static_cast<std::uint32_t>(heapStart + arenaSize - unitsBytes);
    hiUnit = loUnit + unitsBytes;
    glueCount = 0;
}

void PpmdModel::insertNode(std::uint32_t block, unsigned index)
{
    store32(at(block) + 4, freeList[index]);
    freeList[index] = block;
}

std::uint32_t PpmdModel::removeNode(unsigned index)
{
    std::uint32_t block = freeList[index];
    freeList[index] = load32(at(block) + 4);
    return block;
}

void PpmdModel::splitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex)
{
    unsigned left = indexToUnits[oldIndex] - indexToUnits[newIndex];
    std::uint32_t rest = block + indexToUnits[newIndex] * unitSize;
    unsigned index = unitsToIndex[left - 1];
    if (indexToUnits[index] != left) {
        --index;
        insertNode(rest, index);
        rest += indexToUnits[index] * unitSize;
        left -= indexToUnits[index];
    }
    insertNode(rest, unitsToIndex[left - 1]);
}

void PpmdModel::glueFreeBlocks()
{
    // The list of all free blocks, headed by the unit at offset 0.
    unsigned char* head = at(0);
    auto next = [this](std::uint32_t b) { return load32(at(b) + 4); };
    auto prev = [this](std::uint32_t b) { return load32(at(b) + 8); };
    auto setNext = [this](std::uint32_t b, std::uint32_t n) { store32(at(b) + 4, n); };
    auto setPrev = [this](std::uint32_t b, std::uint32_t p) { store32(at(b) + 8, p); };
    auto units = [this](std::uint32_t b) { return load16(at(b) + 2); };
    auto unlink = [&](std::uint32_t b) {
        setNext(prev(b), next(b));
        setPrev(next(b), prev(b));
    };
    if (loUnit != hiUnit)
        store16(at(loUnit), 0);
    store32(head + 4, 0);
    store32(head + 8, 0);
    for (unsigned i = 0; i < indexCount; ++i) {
        while (freeList[i]) {
            std::uint32_t block = removeNode(i);
            std::uint32_t first = next(0);
            setPrev(block, 0);
            setNext(block, first);
            setNext(0, block);
            setPrev(first, block);
            store16(at(block), freeStamp);
            store16(at(block) + 2, indexToUnits[i]);
        }
    }
    for (std::uint32_t block = next(0); block != 0; block = next(block)) {
        for (;;) {
            std::uint32_t neighbour = block + units(block) * unitSize;
            unsigned joined = units(block) + unsigned(units(neighbour));
            if (load16(at(neighbour)) != freeStamp || joined >= 0x10000)
                break;
            unlink(neighbour);
            store16(at(block) + 2, static_cast<std::uint16_t>(joined));
        }
    }
    for (std::uint32_t block = next(0); block != 0; block = next(0)) {
        unlink(block);
        unsigned count = units(block);
        for (; count > 128; count -= 128, block += 128 * unitSize)
            insertNode(block, indexCount - 1);
        unsigned index = unitsToIndex[count - 1];
        if (indexToUnits[index] != count) {
            unsigned rest = count - indexToUnits[--index];
            insertNode(block + (count - rest) * unitSize, rest - 1);
        }
        insertNode(block, index);
    }
}

std::uint32_t PpmdModel::allocUnitsRare(unsigned index)
{
    if (glueCount == 0) {
        glueCount = 255;
        glueFreeBlocks();
        if (freeList[index])
            return removeNode(index);
    }
    unsigned larger = index;
    do {
        if (++larger == indexCount) {
            --glueCount;
            std::uint32_t bytes = indexToUnits[index] * unitSize;
            if (unitsStart - text > bytes) {
                unitsStart -= bytes;
                return unitsStart;
            }
            return 0;
        }
    } while (!freeList[larger]);
    std::uint32_t block = removeNode(larger);
    splitBlock(block, larger, index);
    return block;
}

inline std::uint32_t PpmdModel::allocUnits(unsigned count)
{
    unsigned index = unitsToIndex[count - 1];
    if (freeList[index])
        return removeNode(index);
    std::uint32_t bytes = indexToUnits[index] * unitSize;
    if (hiUnit - loUnit >= bytes) {
        std::uint32_t block = loUnit;
        loUnit += bytes;
        return block;
    }
    return allocUnitsRare(index);
}

inline std::uint32_t PpmdModel::allocContext()
{
    if (hiUnit != loUnit)
        return hiUnit -= unitSize;
    if (freeList[0])
        return removeNode(0);
    return allocUnitsRare(0);
}

std::uint32_t PpmdModel::expandUnits(std::uint32_t old, unsigned oldCount)
{
    unsigned oldIndex = unitsToIndex[oldCount - 1];
    if (oldIndex == unitsToIndex[oldCount])
        return old;
    std::uint32_t block = allocUnits(oldCount + 1);
    if (block) {
        std::memcpy(at(block), at(old), oldCount * unitSize);
        insertNode(old, oldIndex);
    }
    return block;
}

std::uint32_t PpmdModel::shrinkUnits(std::uint32_t old, unsigned oldCount, unsigned newCount)
{
    unsigned oldIndex = unitsToIndex[oldCount - 1];
    unsigned newIndex = unitsToIndex[newCount - 1];
    if (oldIndex == newIndex)
        return old;
    if (freeList[newIndex]) {
        std::uint32_t block = removeNode(newIndex);
        std::memcpy(at(block), at(old), newCount * unitSize);
        insertNode(old, oldIndex);
        return block;
    }
    splitBlock(old, oldIndex, newIndex);
    return old;
}

void PpmdModel::freeUnits(std::uint32_t block, unsigned count)
{
    insertNode(block, unitsToIndex[count - 1]);
}

// ---- The range decoder ----------------------------------------------------------------------

inline void PpmdModel::startDecoder(PpmdInput& input)
{
    low = code = 0;
    range = 0xffffffffu;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | input.next();
}

inline bool PpmdModel::currentCount(unsigned scale, unsigned& count)
{
    if (scale == 0)
        return false;
    range /= scale;
    if (range == 0)
        return false;
    count = (code - low) / range;
    return count < scale;
}

inline unsigned PpmdModel::currentShiftCount(unsigned shift)
{
    range >>= shift;
    return range ? (code - low) / range : ~0u;
}

inline void PpmdModel::decodeRange(unsigned lowCount, unsigned highCount)
{
    low += range * lowCount;
    range *= highCount - lowCount;
}

inline void PpmdModel::normalize(PpmdInput& input)
{
    for (;;) {
        if ((low ^ (low + range)) >= rangeTop) {
            if (range >= rangeBottom)
                return;
            range = (0u - low) & (rangeBottom - 1);
        }
        if (range == 0) {
            // Only a damaged stream narrows the range to nothing; it would never widen again.
            broken = true;
            return;
        }
        code = (code << 8) | input.next();
        range <<= 8;
        low <<= 8;
    }
}

// ---- The model ------------------------------------------------------------------------------

void PpmdModel::clearMask()
{
    escCount = 1;
    std::memset(charMask, 0, sizeof charMask);
}

void PpmdModel::restartModel()
{
    clearMask();
    initAllocator();
    initRunLength = -static_cast<int>(std::min(maxOrder, 12u)) - 1;
    std::uint32_t root = allocContext();
    minContext = maxContext = context(root);
    minContext->suffix = 0;
    orderFall = maxOrder;
    minContext->numStats = 256;
    minContext->summFreq = 257;
    std::uint32_t rootStats = allocUnits(256 / 2);
    minContext->setStats(rootStats);
    foundState = stateAt(rootStats);
    for (unsigned i = 0; i < 256; ++i) {
        State* s = foundState + i;
        s->symbol = static_cast<std::uint8_t>(i);
        s->freq = 1;
        s->setSuccessor(0);
    }
    runLength = initRunLength;
    prevSuccess = 0;
    std::memcpy(binSumm, initialBinSumm, sizeof binSumm);
    std::memcpy(see, initialSee, sizeof see);
}

void PpmdModel::startModel(unsigned order)
{
    maxOrder = order;
    restartModel();
    started = true;
    broken = false;
}

inline PpmdModel::State* PpmdModel::find(Context* c, unsigned symbol) const
{
    State* s = stats(c);
    for (unsigned i = 0; i < c->numStats; ++i) {
        if (s[i].symbol == symbol)
            return s + i;
    }
    return nullptr;
}

inline std::uint32_t PpmdModel::createChild(Context* parent, State* state, const State& first)
{
    std::uint32_t child = allocContext();
    if (!child)
        return 0;
    Context* c = context(child);
    c->numStats = 1;
    *oneState(c) = first;
    c->suffix = offsetOf(parent);
    state->setSuccessor(child);
    return child;
}

// Makes the contexts that follow the found symbol in the current context and its suffixes
// up to the first that has one already; returns the longest of them, or 0 when memory runs
// out (or the model is found damaged).
std::uint32_t PpmdModel::createSuccessors(bool skip, State* found)
{
    Context* c = minContext;
    const std::uint32_t upBranch = foundState->successor();
    State* chain[maxOrderLimit];
    unsigned depth = 0;
    State* s = nullptr;
    if (!skip) {
        chain[depth++] = foundState;
        if (!c->suffix)
            goto noLoop;
    }
    if (found) {
        s = found;
        c = context(c->suffix);
        goto loopEntry;
    }
    do {
        if (!holdsUnits(c->suffix, unitSize)) {
            broken = true;
            return 0;
        }
        c = context(c->suffix);
        if (c->numStats != 1) {
            s = find(c, foundState->symbol);
            if (!s) {
                broken = true;
                return 0;
            }
        } else {
            s = oneState(c);
        }
    loopEntry:
        if (s->successor() != upBranch) {
            if (!holdsUnits(s->successor(), unitSize)) {
                broken = true;
                return 0;
            }
            c = context(s->successor());
            break;
        }
        if (depth >= maxOrderLimit) {
            broken = true;
            return 0;
        }
        chain[depth++] = s;
    } while (c->suffix);
noLoop:
    if (depth == 0)
        return offsetOf(c);
    if (upBranch == 0 || upBranch >= heapEnd) {
        broken = true;
        return 0;
    }
    State up;
    up.symbol = *at(upBranch);
    up.setSuccessor(upBranch + 1);
    if (c->numStats != 1) {
        if (offsetOf(c) <= text)
            return 0;
        s = find(c, up.symbol);
        if (!s) {
            broken = true;
            return 0;
        }
        unsigned cf = s->freq - 1u;
        unsigned s0 = c->summFreq - c->numStats - cf;
        if (s0 == 0)
            s0 = 1;
        up.freq = static_cast<std::uint8_t>(
            1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
        up.freq = oneState(c)->freq;
    }
    std::uint32_t child = offsetOf(c);
    do {
        child = createChild(context(child), chain[--depth], up);
        if (!child)
            return 0;
    } while (depth);
    return child;
}

// Adds the found symbol to the contexts from the longest down to the one it was found in,
// and moves on to the context that follows it. Returns false when the model is damaged;
// when memory runs out the model restarts.
inline bool PpmdModel::updateModel()
{
    const State fs = *foundState;
    State* s = nullptr;
    if (fs.freq < maxFrequency / 4 && minContext->suffix) {
        Context* c = context(minContext->suffix);
        if (c->numStats != 1) {
            s = stats(c);
            if (s->symbol != fs.symbol) {
                s = find(c, fs.symbol);
                if (!s)
                    return false;
                if (s[0].freq >= s[-1].freq) {
                    std::swap(s[0], s[-1]);
                    --s;
                }
            }
            if (s->freq < maxFrequency - 9) {
                s->freq += 2;
                c->summFreq += 2;
            }
        } else {
            s = oneState(c);
            s->freq += s->freq < 32;
        }
    }
    if (!orderFall) {
        std::uint32_t next = createSuccessors(true, s);
        if (broken)
            return false;
        if (!next) {
            restartModel();
            return true;
        }
        foundState->setSuccessor(next);
        minContext = maxContext = context(next);
        return true;
    }
    *at(text++) = fs.symbol;
    std::uint32_t successor = text;
    if (text >= unitsStart) {
        restartModel();
        return true;
    }
    std::uint32_t fsSuccessor = fs.successor();
    if (fsSuccessor) {
        if (fsSuccessor <= text) {
            fsSuccessor = createSuccessors(false, s);
            if (broken)
                return false;
            if (!fsSuccessor) {
                restartModel();
                return true;
            }
        }
        if (!--orderFall) {
            successor = fsSuccessor;
            text -= maxContext != minContext;
        }
    } else {
        foundState->setSuccessor(successor);
        fsSuccessor = offsetOf(minContext);
    }
    const unsigned ns = minContext->numStats;
    const unsigned s0 = minContext->summFreq - ns - (fs.freq - 1u);
    unsigned steps = 0;
    for (Context* c = maxContext; c != minContext; c = context(c->suffix)) {
        if (++steps > maxOrderLimit + 1 || c->numStats >= 256)
            return false;
        unsigned ns1 = c->numStats;
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                std::uint32_t grown = expandUnits(c->statsOffset(), ns1 >> 1);
                if (!grown) {
                    restartModel();
                    return true;
                }
                c->setStats(grown);
            }
            c->summFreq += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1));
        } else {
            std::uint32_t block = allocUnits(1);
            if (!block) {
                restartModel();
                return true;
            }
            State* first = stateAt(block);
            *first = *oneState(c);
            c->setStats(block);
            if (first->freq < maxFrequency / 4 - 1)
                first->freq += first->freq;
            else
                first->freq = maxFrequency - 4;
            c->summFreq = static_cast<std::uint16_t>(first->freq + initEscape + (ns > 3));
        }
        unsigned cf = 2 * fs.freq * (c->summFreq + 6u);
        unsigned sf = s0 + c->summFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->summFreq += 3;
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            c->summFreq += cf;
        }
        State* added = stats(c) + ns1;
        added->setSuccessor(successor);
        added->symbol = fs.symbol;
        added->freq = static_cast<std::uint8_t>(cf);
        c->numStats = static_cast<std::uint16_t>(ns1 + 1);
        if (!holdsUnits(c->suffix, unitSize))
            return false;
    }
    if (!holdsUnits(fsSuccessor, unitSize))
        return false;
    maxContext = minContext = context(fsSuccessor);
    return true;
}

// Halves the counts of a context whose found symbol's count grew too large, keeping them
// sorted, and drops the symbols whose count reaches zero.
void PpmdModel::rescale(Context* c)
{
    const unsigned oldStats = c->numStats;
    State* first = stats(c);
    for (State* s = foundState; s != first; --s)
        std::swap(s[0], s[-1]);
    first->freq += 4;
    c->summFreq += 4;
    int escFreq = c->summFreq - first->freq;
    const unsigned adder = orderFall != 0;
    first->freq = static_cast<std::uint8_t>((first->freq + adder) >> 1);
    c->summFreq = first->freq;
    State* s = first;
    for (unsigned i = oldStats - 1; i > 0; --i) {
        ++s;
        escFreq -= s->freq;
        s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
        c->summFreq += s->freq;
        if (s[0].freq > s[-1].freq) {
            State moved = *s;
            State* to = s;
            do {
                to[0] = to[-1];
            } while (--to != first && moved.freq > to[-1].freq);
            *to = moved;
        }
    }
    if (s->freq == 0) {
        unsigned zeros = 0;
        do {
            ++zeros;
        } while ((--s)->freq == 0);
        escFreq += zeros;
        c->numStats = static_cast<std::uint16_t>(c->numStats - zeros);
        if (c->numStats == 1) {
            State only = *first;
            do {
                only.freq = static_cast<std::uint8_t>(only.freq - (only.freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            freeUnits(c->statsOffset(), (oldStats + 1) >> 1);
            foundState = oneState(c);
            *foundState = only;
            return;
        }
    }
    escFreq -= escFreq >> 1;
    c->summFreq = static_cast<std::uint16_t>(c->summFreq + escFreq);
    unsigned oldUnits = (oldStats + 1) >> 1;
    unsigned newUnits = (c->numStats + 1u) >> 1;
    if (oldUnits != newUnits)
        c->setStats(shrinkUnits(c->statsOffset(), oldUnits, newUnits));
    foundState = stats(c);
}

inline PpmdModel::SeeSlot* PpmdModel::escapeFrequency(Context* c, unsigned unmasked, unsigned& scale)
{
    if (c->numStats == 256) {
        scale = 1;
        return &dummySee;
    }
    int suffixStats = holdsUnits(c->suffix, unitSize) ? context(c->suffix)->numStats : 0;
    SeeSlot* slot = &see[ns2Index[unmasked - 1]]
                        [(int(unmasked) < suffixStats - int(c->numStats)) +
                         2 * (c->summFreq < 11u * c->numStats) + 4 * (numMasked > unmasked) +
                         hiBitsFlag];
    unsigned mean = slot->summ >> slot->shift;
    slot->summ = static_cast<std::uint16_t>(slot->summ - mean);
    scale = mean + (mean == 0);
    return slot;
}

inline void PpmdModel::updateSee(SeeSlot* slot)
{
    if (slot->shift < periodBits && --slot->count == 0) {
        slot->summ = static_cast<std::uint16_t>(slot->summ * 2);
        slot->count = static_cast<unsigned char>(3 << slot->shift++);
    }
}

// Decodes in a context of one symbol: the symbol, or an escape to the suffix.
inline bool PpmdModel::decodeBinary(Context* c)
{
    State* only = oneState(c);
    if (!holdsUnits(c->suffix, unitSize) || !foundState)
        return false;
    const Context* suffix = context(c->suffix);
    hiBitsFlag = hb2Flag[foundState->symbol];
    unsigned row = std::min(std::max(only->freq, std::uint8_t(1)) - 1, 127);
    unsigned suffixIndex = std::max<unsigned>(suffix->numStats, 1) - 1;
    std::uint16_t& probability =
        binSumm[row][prevSuccess + ns2BinaryIndex[std::min(suffixIndex, 255u)] + hiBitsFlag +
                     2 * hb2Flag[only->symbol] + (runLength < 0 ? 0x20 : 0)];
    if (currentShiftCount(totalBits) < probability) {
        foundState = only;
        only->freq = static_cast<std::uint8_t>(only->freq + (only->freq < 128));
        decodeRange(0, probability);
        probability = static_cast<std::uint16_t>(probability + interval - meanOf(probability));
        prevSuccess = 1;
        ++runLength;
    } else {
        decodeRange(probability, binScale);
        probability = static_cast<std::uint16_t>(probability - meanOf(probability));
        initEscape = escapeByProbability[std::min(probability >> 10, 15)];
        numMasked = 1;
        charMask[only->symbol] = escCount;
        prevSuccess = 0;
        foundState = nullptr;
    }
    return true;
}

// Decodes in a context of several symbols, none masked: a symbol, or an escape that masks
// them all.
inline bool PpmdModel::decodeFirst(Context* c)
{
    State* s = stats(c);
    const unsigned scale = c->summFreq;
    unsigned count;
    if (!currentCount(scale, count))
        return false;
    unsigned hiCount = s->freq;
    if (count < hiCount) {
        prevSuccess = 2 * hiCount > scale;
        runLength += prevSuccess;
        decodeRange(0, hiCount);
        foundState = s;
        s->freq = static_cast<std::uint8_t>(hiCount + 4);
        c->summFreq += 4;
        if (hiCount + 4 > maxFrequency)
            rescale(c);
        return true;
    }
    if (!foundState)
        return false;
    prevSuccess = 0;
    for (unsigned i = c->numStats - 1u; (hiCount += (++s)->freq) <= count;) {
        if (--i == 0) {
            hiBitsFlag = hb2Flag[foundState->symbol];
            decodeRange(hiCount, scale);
            numMasked = c->numStats;
            foundState = nullptr;
            for (State* masked = stats(c); masked <= s; ++masked)
                charMask[masked->symbol] = escCount;
            return true;
        }
    }
    decodeRange(hiCount - s->freq, hiCount);
    updateFirst(c, s);
    return true;
}

inline void PpmdModel::updateFirst(Context* c, State* s)
{
    foundState = s;
    s->freq += 4;
    c->summFreq += 4;
    if (s[0].freq > s[-1].freq) {
        std::swap(s[0], s[-1]);
        foundState = --s;
        if (s->freq > maxFrequency)
            rescale(c);
    }
}

// Decodes in a context after an escape from a longer one: one of the symbols not masked, or
// another escape that masks them too.
inline bool PpmdModel::decodeMasked(Context* c)
{
    if (c->numStats <= numMasked)
        return false;
    const unsigned unmasked = c->numStats - numMasked;
    unsigned scale;
    SeeSlot* slot = escapeFrequency(c, unmasked, scale);
    // The symbols not masked, in order, gathered without a branch per symbol.
    State* candidates[256];
    State* s = stats(c);
    State* const end = s + c->numStats;
    const unsigned char mark = escCount;
    unsigned hiCount = 0;
    unsigned found = 0;
    for (; s != end; ++s) {
        candidates[found] = s;
        const unsigned keep = charMask[s->symbol] != mark;
        hiCount += s->freq & (0u - keep);
        found += keep;
    }
    if (found < unmasked)
        return false;
    if (found > unmasked) {
        // Only a model whose suffix lost symbols to rescaling gets here: the first count.
        hiCount = 0;
        for (unsigned k = 0; k < unmasked; ++k)
            hiCount += candidates[k]->freq;
    }
    scale += hiCount;
    unsigned count;
    if (!currentCount(scale, count))
        return false;
    if (count < hiCount) {
        unsigned k = 0;
        hiCount = candidates[0]->freq;
        while (hiCount <= count)
            hiCount += candidates[++k]->freq;
        s = candidates[k];
        decodeRange(hiCount - s->freq, hiCount);
        updateSee(slot);
        updateMasked(c, s);
    } else {
        decodeRange(hiCount, scale);
        for (unsigned k = 0; k < unmasked; ++k)
            charMask[candidates[k]->symbol] = escCount;
        slot->summ = static_cast<std::uint16_t>(slot->summ + scale);
        numMasked = c->numStats;
    }
    return true;
}

inline void PpmdModel::updateMasked(Context* c, State* s)
{
    foundState = s;
    s->freq += 4;
    c->summFreq += 4;
    if (s->freq > maxFrequency)
        rescale(c);
    ++escCount;
    runLength = initRunLength;
}

int PpmdModel::decode(PpmdInput& input)
{
    reason = "damaged PPMd data";
    if (!started || broken)
        return -1;
    if (!holdsUnits(offsetOf(minContext), unitSize))
        return -1;
    if (minContext->numStats != 1) {
        if (!holdsUnits(minContext->statsOffset(), minContext->numStats * 6u) ||
            !decodeFirst(minContext))
            return -1;
    } else if (!decodeBinary(minContext)) {
        return -1;
    }
    while (!foundState) {
        normalize(input);
        unsigned steps = 0;
        do {
            ++orderFall;
            if (++steps > maxOrderLimit + 1 || !holdsUnits(minContext->suffix, unitSize))
                return -1;
            minContext = context(minContext->suffix);
        } while (minContext->numStats == numMasked);
        if (!holdsUnits(minContext->statsOffset(), minContext->numStats * 6u) ||
            !decodeMasked(minContext))
            return -1;
    }
    const int symbol = foundState->symbol;
    if (!orderFall && foundState->successor() > text &&
        holdsUnits(foundState->successor(), unitSize)) {
        minContext = maxContext = context(foundState->successor());
    } else {
        if (!updateModel()) {
            broken = true;
            return -1;
        }
        if (escCount == 0)
            clearMask();
    }
    normalize(input);
    if (broken)
        return -1;
    return symbol;
}

bool PpmdModel::startBlock(PpmdInput& input, unsigned& escape, std::size_t maxArena)
{
    const unsigned flags = input.next();
    const bool restart = (flags & 0x20) != 0;
    unsigned megabytes = 0;
    if (restart)
        megabytes = input.next();
    else if (!started) {
        reason = "a PPMd block continues a model that was never started";
        return false;
    }
    if (flags & 0x40)
        escape = input.next();
    startDecoder(input);
    if (!restart) {
        reason = "damaged PPMd data";
        return !broken;
    }
    unsigned order = (flags & 0x1f) + 1;
    if (order > 16)
        order = 16 + (order - 16) * 3;
    started = false;
    if (order == 1) {
        reason = "damaged PPMd block header (order 1)";
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(megabytes + 1) << 20;
    if (size > maxArena) {
        reason = "the PPMd model asks for more memory than the member may take";
        return false;
    }
    if (!allocateArena(size)) {
        reason = "out of memory for the PPMd model";
        return false;
    }
    startModel(order);
    return true;
}

} // namespace rar
} // namespace vitrel
