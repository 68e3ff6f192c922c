#include "support/OwnedCopy.h"

#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace fuzz {

std::unique_ptr<Data> ownedCopy(const uint8_t* bytes, size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    if (!block)
        return nullptr;
    if (size > 0)
        std::memcpy(block, bytes, size);
    return std::make_unique<Data>(block, static_cast<int>(size), true);
}

} // namespace fuzz
} // namespace vitrel
