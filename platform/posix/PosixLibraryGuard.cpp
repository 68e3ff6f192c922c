#include "platform/LibraryGuard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace vitrel {
namespace platform {

namespace {

// The calling thread's budget: the most the guarded libraries may hold (-1: no budget), and
// what they hold now, counted from the start of the outermost budget.
thread_local long long budgetLimit = -1;
thread_local long long budgetUsed = 0;

// One guarded library: the stream that stands in for its standard error, which hands every
// write to the library's sink. Guards live until the process ends.
struct Guard {
    std::string library;
    DiagnosticSink sink = nullptr;
    std::FILE* stream = nullptr;
    bool guarded = false;
};

ssize_t writeToSink(void* cookie, const char* text, std::size_t count)
{
    const Guard& guard = *static_cast<const Guard*>(cookie);
    if (guard.sink)
        guard.sink(text, count);
    return static_cast<ssize_t>(count);
}

// Tells whether count more bytes fit the calling thread's budget.
bool fitsBudget(std::size_t count)
{
    return budgetLimit < 0 || (count <= static_cast<std::size_t>(budgetLimit) &&
                               budgetUsed <= budgetLimit - static_cast<long long>(count));
}

void countAllocation(void* block)
{
    if (block && budgetLimit >= 0)
        budgetUsed += static_cast<long long>(malloc_usable_size(block));
}

// Requests of at least this many bytes may be served by the calling thread's kept block.
constexpr std::size_t reuseFrom = std::size_t(1) << 20;
// A freed block is kept when it holds at least reuseFrom bytes and at most this many.
constexpr std::size_t keepUpTo = std::size_t(8) << 20;

// The large blocks the guarded libraries freed last on this thread, two at most, kept for
// their next large requests. libunarr takes and frees a window of 4 MiB for every member it
// unpacks, libarchive two of the dictionary's size; handing them the same blocks again spares
// the page faults of fresh memory (and, under the address sanitizer, a map and unmap each
// time). Freed when the thread ends.
struct KeptBlocks {
    static constexpr int count = 2;
    void* block[count] = {};
    std::size_t size[count] = {};

    ~KeptBlocks()
    {
        for (void* kept : block)
            std::free(kept);
    }

    // Returns the slot of a kept block that may serve a request of bytes: one that is large
    // and that the block holds without wasting more than half of it; -1 when there is none.
    int servingSlot(std::size_t bytes) const
    {
        for (int i = 0; i < count; i++) {
            if (block[i] && bytes >= reuseFrom && bytes <= size[i] && bytes >= size[i] / 2)
                return i;
        }
        return -1;
    }

    // Hands over the block in slot.
    void* take(int slot)
    {
        void* taken = block[slot];
        block[slot] = nullptr;
        return taken;
    }

    // Keeps a block of usable bytes instead of freeing it; false when it is not kept.
    bool keep(void* freed, std::size_t usable)
    {
        if (usable < reuseFrom || usable > keepUpTo)
            return false;
        for (int i = 0; i < count; i++) {
            if (!block[i]) {
                block[i] = freed;
                size[i] = usable;
                return true;
            }
        }
        return false;
    }
};

thread_local KeptBlocks keptBlocks;

// Serves a request of count bytes from a kept block, when one fits the request and the
// budget; null otherwise.
void* takeKeptBlock(std::size_t count)
{
    const int slot = keptBlocks.servingSlot(count);
    if (slot < 0 || !fitsBudget(keptBlocks.size[slot]))
        return nullptr;
    return keptBlocks.take(slot);
}

void* guardedMalloc(std::size_t count)
{
    void* block = takeKeptBlock(count);
    if (!block) {
        if (!fitsBudget(count))
            return nullptr;
        block = std::malloc(count);
    }
    countAllocation(block);
    return block;
}

void* guardedCalloc(std::size_t count, std::size_t size)
{
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void* block = takeKeptBlock(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    } else {
        if (!fitsBudget(count * size))
            return nullptr;
        block = std::calloc(count, size);
    }
    countAllocation(block);
    return block;
}

void guardedFree(void* block)
{
    if (!block)
        return;
    const std::size_t usable = malloc_usable_size(block);
    if (budgetLimit >= 0)
        budgetUsed -= static_cast<long long>(usable);
    if (!keptBlocks.keep(block, usable))
        std::free(block);
}

void* guardedRealloc(void* block, std::size_t count)
{
    std::size_t held = block ? malloc_usable_size(block) : 0;
    if (count > held && !fitsBudget(count - held))
        return nullptr;
    void* moved = std::realloc(block, count);
    if (moved && budgetLimit >= 0)
        budgetUsed += static_cast<long long>(malloc_usable_size(moved)) - static_cast<long long>(held);
    return moved;
}

// gmtime's result lives in a buffer the whole process shares; the guarded library gets one of
// its own on each thread.
std::tm* guardedGmtime(const std::time_t* time)
{
    thread_local std::tm result;
    return gmtime_r(time, &result);
}

// mktime reads the process's time-zone state, which gmtime and other threads' mktime may be
// setting up; the guarded library's calls take turns, and gmtime_r does not touch that state.
std::time_t guardedMktime(std::tm* time)
{
    static std::mutex turn;
    std::lock_guard<std::mutex> hold(turn);
    return std::mktime(time);
}

// One import of the guarded library and what it is pointed at instead.
struct Replacement {
    const char* symbol;
    void* address;
};

#if defined(__x86_64__) && defined(__LP64__)
constexpr unsigned dataSlot = R_X86_64_GLOB_DAT;
constexpr unsigned callSlot = R_X86_64_JUMP_SLOT;
#elif defined(__aarch64__)
constexpr unsigned dataSlot = R_AARCH64_GLOB_DAT;
constexpr unsigned callSlot = R_AARCH64_JUMP_SLOT;
#else
constexpr unsigned dataSlot = ~0u;
constexpr unsigned callSlot = ~0u;
#endif

struct Search {
    const char* library;
    const Replacement* replacements;
    std::size_t count;
    bool found = false;
    bool streamLeft = false;  // a reference to standard error could not be replaced
};

// Writes value into a slot of the library's offset table, which may lie in memory that the
// loader made read-only after relocating it.
bool writeSlot(void** slot, void* value, std::uintptr_t relroBegin, std::uintptr_t relroEnd)
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(slot);
    bool readOnly = address >= relroBegin && address < relroEnd;
    std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(address & ~(page - 1));
    if (readOnly && mprotect(start, page, PROT_READ | PROT_WRITE) != 0)
        return false;
    __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
    if (readOnly)
        mprotect(start, page, PROT_READ);
    return true;
}

// Points the slots of one relocation table that name a replaced symbol at the replacements.
void patchTable(const ElfW(Rela)* table, std::size_t bytes, const ElfW(Sym)* symbols,
                const char* names, ElfW(Addr) base, std::uintptr_t relroBegin,
                std::uintptr_t relroEnd, Search& search)
{
    for (std::size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
        unsigned type = ELF64_R_TYPE(table[i].r_info);
        if (type != dataSlot && type != callSlot)
            continue;
        const char* name = names + symbols[ELF64_R_SYM(table[i].r_info)].st_name;
        for (std::size_t r = 0; r < search.count; ++r) {
            if (std::strcmp(name, search.replacements[r].symbol) != 0)
                continue;
            void** slot = reinterpret_cast<void**>(base + table[i].r_offset);
            if (!writeSlot(slot, search.replacements[r].address, relroBegin, relroEnd) &&
                std::strcmp(name, "stderr") == 0)
                search.streamLeft = true;
        }
    }
}

// The loader leaves some dynamic entries as offsets and turns others into addresses.
template <typename T>
const T* dynamicPointer(ElfW(Addr) value, ElfW(Addr) base)
{
    return reinterpret_cast<const T*>(value < base ? value + base : value);
}

int visitModule(struct dl_phdr_info* info, std::size_t, void* data)
{
    Search& search = *static_cast<Search*>(data);
    const char* name = info->dlpi_name;
    if (!name || !std::strstr(name, search.library))
        return 0;
    const ElfW(Dyn)* dynamic = nullptr;
    std::uintptr_t relroBegin = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        if (header.p_type == PT_GNU_RELRO) {
            relroBegin = info->dlpi_addr + header.p_vaddr;
            relroEnd = relroBegin + header.p_memsz;
        }
    }
    if (!dynamic)
        return 0;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)* relocations = nullptr;
    const ElfW(Rela)* callRelocations = nullptr;
    std::size_t relocationBytes = 0, callRelocationBytes = 0;
    bool callsUseRela = true;
    ElfW(Addr) base = info->dlpi_addr;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB: symbols = dynamicPointer<ElfW(Sym)>(entry->d_un.d_ptr, base); break;
        case DT_STRTAB: names = dynamicPointer<char>(entry->d_un.d_ptr, base); break;
        case DT_RELA: relocations = dynamicPointer<ElfW(Rela)>(entry->d_un.d_ptr, base); break;
        case DT_RELASZ: relocationBytes = entry->d_un.d_val; break;
        case DT_JMPREL: callRelocations = dynamicPointer<ElfW(Rela)>(entry->d_un.d_ptr, base); break;
        case DT_PLTRELSZ: callRelocationBytes = entry->d_un.d_val; break;
        case DT_PLTREL: callsUseRela = entry->d_un.d_val == DT_RELA; break;
        default: break;
        }
    }
    if (!symbols || !names || !callsUseRela)
        return 0;
    search.found = true;
    if (relocations)
        patchTable(relocations, relocationBytes, symbols, names, base, relroBegin, relroEnd, search);
    if (callRelocations)
        patchTable(callRelocations, callRelocationBytes, symbols, names, base, relroBegin,
                   relroEnd, search);
    return 1;
}

// Patches the library's imports for guard; false when it is not loaded or its standard error
// cannot be replaced.
bool patchLibrary(Guard& guard)
{
    if (dataSlot == ~0u)
        return false;
    cookie_io_functions_t io = {nullptr, writeToSink, nullptr, nullptr};
    guard.stream = fopencookie(&guard, "w", io);
    if (!guard.stream)
        return false;
    std::setvbuf(guard.stream, nullptr, _IONBF, 0);
    const Replacement replacements[] = {
        {"stderr", &guard.stream},
        {"malloc", reinterpret_cast<void*>(&guardedMalloc)},
        {"calloc", reinterpret_cast<void*>(&guardedCalloc)},
        {"realloc", reinterpret_cast<void*>(&guardedRealloc)},
        {"free", reinterpret_cast<void*>(&guardedFree)},
        {"gmtime", reinterpret_cast<void*>(&guardedGmtime)},
        {"mktime", reinterpret_cast<void*>(&guardedMktime)},
    };
    Search search{guard.library.c_str(), replacements, sizeof replacements / sizeof replacements[0]};
    dl_iterate_phdr(visitModule, &search);
    return search.found && !search.streamLeft;
}

} // namespace

bool guardLibrary(const char* library, DiagnosticSink sink)
{
    static std::mutex lock;
    static auto* guards = new std::vector<std::unique_ptr<Guard>>;  // never freed: see Guard
    std::lock_guard<std::mutex> hold(lock);
    for (const std::unique_ptr<Guard>& guard : *guards) {
        if (guard->library == library)
            return guard->guarded;
    }
    guards->push_back(std::make_unique<Guard>());
    Guard& guard = *guards->back();
    guard.library = library;
    guard.sink = sink;
    guard.guarded = patchLibrary(guard);
    return guard.guarded;
}

AllocationBudget::AllocationBudget(std::size_t bytes) : previousLimit(budgetLimit)
{
    if (previousLimit < 0)
        budgetUsed = 0;
    budgetLimit = static_cast<long long>(bytes);
}

AllocationBudget::~AllocationBudget()
{
    budgetLimit = previousLimit;
}

} // namespace platform
} // namespace vitrel
