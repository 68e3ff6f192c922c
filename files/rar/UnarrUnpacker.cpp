#include "files/rar/UnarrUnpacker.h"

#include "files/rar/DebugLog.h"
#include "files/rar/MemberBlock.h"
#include "platform/LibraryGuard.h"
#include "platform/SharedLibrary.h"

#include <unarr.h>

#include <algorithm>
#include <vector>

namespace vitrel {
namespace rar {

namespace {

// The format versions whose methods libunarr unpacks: 2.0, 2.6 (2.0 with large files),
// 2.9 and 3.6 (2.9 with large files).
constexpr unsigned char unarrVersions[] = {20, 26, 29, 36};

// libunarr is asked for at most this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

// What libunarr may allocate: its fixed tables, a window of 4 MiB and a PPMd model of some
// 25 MiB, and room in proportion to the bytes it is to produce. A stream that asks for more
// (filter data of a gigabyte for a member of a few bytes) fails instead.
// The fuzzing build allows less, so that a stream cannot make every input clear a model of
// tens of megabytes; streams with smaller models still reach the PPMd paths.
#ifndef VITREL_UNARR_FIXED_BUDGET
#define VITREL_UNARR_FIXED_BUDGET (32u << 20)
#endif
constexpr std::uint64_t fixedBudget = VITREL_UNARR_FIXED_BUDGET;
constexpr std::uint64_t budgetPerByte = 2;
constexpr std::uint64_t largestBudget = std::uint64_t(1) << 32;

// The functions of libunarr the unpacker calls. The library is loaded when the first member
// packed with its methods is unpacked (or its presence asked), not when the process starts: a
// program that never meets such a member never loads it. unarr.h gives the functions' types.
struct UnarrFunctions {
    decltype(&ar_open_memory) openMemory = nullptr;
    decltype(&ar_open_rar_archive) openRarArchive = nullptr;
    decltype(&ar_close_archive) closeArchive = nullptr;
    decltype(&ar_close) close = nullptr;
    decltype(&ar_parse_entry) parseEntry = nullptr;
    decltype(&ar_entry_get_offset) entryOffset = nullptr;
    decltype(&ar_entry_get_size) entrySize = nullptr;
    decltype(&ar_entry_uncompress) uncompress = nullptr;
};

// The file the unpacker loads: the soname of the libunarr the build found.
#ifndef VITREL_UNARR_LIBRARY
#define VITREL_UNARR_LIBRARY "libunarr.so.1"
#endif

// Sets function to the named function of library; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(platform::sharedLibraryFunction(library, name));
    return function != nullptr;
}

// Loads libunarr and finds its functions; false, leaving them null, when either fails.
bool loadUnarr(UnarrFunctions& unarr)
{
    void* library = platform::loadSharedLibrary(VITREL_UNARR_LIBRARY);
    UnarrFunctions found;
    if (!library || !resolve(library, "ar_open_memory", found.openMemory) ||
        !resolve(library, "ar_open_rar_archive", found.openRarArchive) ||
        !resolve(library, "ar_close_archive", found.closeArchive) ||
        !resolve(library, "ar_close", found.close) ||
        !resolve(library, "ar_parse_entry", found.parseEntry) ||
        !resolve(library, "ar_entry_get_offset", found.entryOffset) ||
        !resolve(library, "ar_entry_get_size", found.entrySize) ||
        !resolve(library, "ar_entry_uncompress", found.uncompress))
        return false;
    unarr = found;
    return true;
}

// libunarr's functions, loaded once per process; null members when it cannot be loaded.
const UnarrFunctions& unarrFunctions()
{
    static const UnarrFunctions functions = [] {
        UnarrFunctions loaded;
        loadUnarr(loaded);
        return loaded;
    }();
    return functions;
}

// Loads libunarr and sends its diagnostics to the kit's debug log, once; false when it
// cannot be loaded or confined.
bool confineUnarr()
{
    static const bool confined = unarrFunctions().openMemory &&
                                 platform::guardLibrary("libunarr.so", appendDebugLog);
    return confined;
}

// An archive open in libunarr over a block in memory.
class UnarrArchive {
public:
    UnarrArchive(const unsigned char* archive, std::size_t size)
    {
        stream = unarr.openMemory(archive, size);
        if (stream)
            handle = unarr.openRarArchive(stream);
    }

    ~UnarrArchive()
    {
        if (handle)
            unarr.closeArchive(handle);
        if (stream)
            unarr.close(stream);
    }

    UnarrArchive(const UnarrArchive&) = delete;
    UnarrArchive& operator=(const UnarrArchive&) = delete;

    // Moves to the entry whose header starts at offset; false when there is none.
    bool seekEntry(long long offset)
    {
        if (!handle)
            return false;
        while (unarr.parseEntry(handle)) {
            long long at = unarr.entryOffset(handle);
            if (at == offset)
                return true;
            if (at > offset)
                return false;
        }
        return false;
    }

    ar_archive* get() const { return handle; }

private:
    const UnarrFunctions& unarr = unarrFunctions();
    ar_stream* stream = nullptr;
    ar_archive* handle = nullptr;
};

} // namespace

bool unarrUnpacks(unsigned char version)
{
    return std::find(std::begin(unarrVersions), std::end(unarrVersions), version) !=
           std::end(unarrVersions);
}

bool unarrAvailable()
{
    return confineUnarr();
}

bool unpackWithUnarr(const unsigned char* archive, std::size_t size, long long entryOffset,
                     std::uint64_t producedBytes, MemberBlock& out)
{
    if (!confineUnarr())
        return false;
    std::uint64_t budget = fixedBudget + std::min(producedBytes, largestBudget) * budgetPerByte;
    platform::AllocationBudget bound(static_cast<std::size_t>(budget));
    UnarrArchive unarr(archive, size);
    const UnarrFunctions& functions = unarrFunctions();
    if (!unarr.seekEntry(entryOffset) || functions.entrySize(unarr.get()) != out.statedSize())
        return false;
    std::size_t total = out.statedSize();
    std::vector<unsigned char> chunk(std::min(chunkSize, total));
    while (out.size() < total) {
        std::size_t count = std::min(chunk.size(), total - out.size());
        // libunarr checks the CRC-32 when the last byte has been unpacked.
        if (!functions.uncompress(unarr.get(), chunk.data(), count) ||
            !out.append(chunk.data(), count))
            return false;
    }
    return true;
}

} // namespace rar
} // namespace vitrel
