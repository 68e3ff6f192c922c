#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace {

TEST(MemoryTest, BlocksOfEverySizeAreWritableAndFreedWithFree)
{
    const std::size_t sizes[] = {0, 1, 4096, platform::largeBlockBytes - 1,
                                 platform::largeBlockBytes, platform::largeBlockBytes * 3 + 17};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(platform::allocateBlock(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, size > 0 ? size : 1);
        EXPECT_EQ(block[size > 0 ? size - 1 : 0], 0xA5);
        if (size >= platform::largeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2u << 20), 0u);
        }
        std::free(block);
    }
}

} // namespace
} // namespace vitrel
