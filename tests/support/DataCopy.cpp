#include "support/DataCopy.h"

#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace test {

std::unique_ptr<Data> dataCopy(const std::string& bytes, size_t length)
{
    if (length > bytes.size())
        length = bytes.size();
    void* block = std::malloc(length ? length : 1);
    if (length)
        std::memcpy(block, bytes.data(), length);
    return std::unique_ptr<Data>(new Data(block, static_cast<int>(length), true));
}

} // namespace test
} // namespace vitrel
