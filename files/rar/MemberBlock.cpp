#include "files/rar/MemberBlock.h"

#include "files/archive/Crc32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace rar {

namespace {

// The first allocation; later ones double the block.
constexpr std::size_t initialCapacity = 65536;

} // namespace

MemberBlock::MemberBlock(std::size_t statedSize) : stated(statedSize)
{
}

MemberBlock::~MemberBlock()
{
    std::free(block);
}

bool MemberBlock::reserve(std::size_t needed)
{
    if (needed <= capacity)
        return true;
    // The stated size plus the zero byte is the most the block ever needs.
    std::size_t grown = std::max({needed, capacity * 2, initialCapacity});
    grown = std::min(grown, stated + 1);
    grown = std::max(grown, needed);
    void* bigger = std::realloc(block, grown);
    if (!bigger)
        return false;
    block = static_cast<unsigned char*>(bigger);
    capacity = grown;
    return true;
}

bool MemberBlock::append(const void* bytes, std::size_t count)
{
    if (count > stated - used)
        return false;
    if (count == 0)
        return true;
    if (!reserve(used + count))
        return false;
    std::memcpy(block + used, bytes, count);
    used += count;
    crc = archive::crc32Of(bytes, count, crc);
    return true;
}

void* MemberBlock::release()
{
    if (!reserve(used + 1))
        return nullptr;
    block[used] = 0;
    unsigned char* handed = block;
    block = nullptr;
    used = capacity = 0;
    crc = 0;
    return handed;
}

} // namespace rar
} // namespace vitrel
