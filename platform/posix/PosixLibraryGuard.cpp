#include "platform/LibraryGuard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace vitrel {
namespace platform {

namespace {

// The calling thread's budget: the most the guarded libraries may hold (-1: no budget), and
// what they hold now, counted from the start of the outermost budget.
thread_local long long budgetLimit = -1;
thread_local long long budgetUsed = 0;

DiagnosticSink diagnosticSink = nullptr;

// The stream that stands in for standard error in a guarded library; it hands every write
// to the sink.
ssize_t writeToSink(void*, const char* text, std::size_t count)
{
    if (diagnosticSink)
        diagnosticSink(text, count);
    return static_cast<ssize_t>(count);
}

std::FILE* guardStream = nullptr;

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

// The large block a guarded library freed last on this thread, kept for its next large
// request. libunarr takes and frees a window of 4 MiB for every member it unpacks; handing it
// the same block again spares the page faults of fresh memory (and, under the address
// sanitizer, a map and unmap each time). Freed when the thread ends.
struct KeptBlock {
    void* block = nullptr;
    std::size_t size = 0;

    ~KeptBlock() { std::free(block); }

    // Tells whether the kept block may serve a request of count bytes: one that is large and
    // that the block holds without wasting more than half of it.
    bool serves(std::size_t count) const
    {
        return block && count >= reuseFrom && count <= size && count >= size / 2;
    }

    // Hands over the kept block.
    void* take()
    {
        void* taken = block;
        block = nullptr;
        return taken;
    }

    // Keeps a block of usable bytes instead of freeing it; false when it is not kept.
    bool keep(void* freed, std::size_t usable)
    {
        if (block || usable < reuseFrom || usable > keepUpTo)
            return false;
        block = freed;
        size = usable;
        return true;
    }
};

thread_local KeptBlock keptBlock;

// Serves a request of count bytes from the kept block, when it fits the request and the
// budget; null otherwise.
void* takeKeptBlock(std::size_t count)
{
    if (!keptBlock.serves(count) || !fitsBudget(keptBlock.size))
        return nullptr;
    return keptBlock.take();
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
    if (!keptBlock.keep(block, usable))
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
    bool streamReplaced = false;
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
            if (writeSlot(slot, search.replacements[r].address, relroBegin, relroEnd) &&
                std::strcmp(name, "stderr") == 0)
                search.streamReplaced = true;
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

} // namespace

bool guardLibrary(const char* library, DiagnosticSink sink)
{
    static std::once_flag once;
    static bool guarded = false;
    std::call_once(once, [&] {
        if (dataSlot == ~0u)
            return;
        diagnosticSink = sink;
        cookie_io_functions_t io = {nullptr, writeToSink, nullptr, nullptr};
        guardStream = fopencookie(nullptr, "w", io);
        if (!guardStream)
            return;
        std::setvbuf(guardStream, nullptr, _IONBF, 0);
        const Replacement replacements[] = {
            {"stderr", &guardStream},
            {"malloc", reinterpret_cast<void*>(&guardedMalloc)},
            {"calloc", reinterpret_cast<void*>(&guardedCalloc)},
            {"realloc", reinterpret_cast<void*>(&guardedRealloc)},
            {"free", reinterpret_cast<void*>(&guardedFree)},
            {"gmtime", reinterpret_cast<void*>(&guardedGmtime)},
            {"mktime", reinterpret_cast<void*>(&guardedMktime)},
        };
        Search search{library, replacements, sizeof replacements / sizeof replacements[0]};
        dl_iterate_phdr(visitModule, &search);
        guarded = search.found && search.streamReplaced;
    });
    return guarded;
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
