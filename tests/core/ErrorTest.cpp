#include "core/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vitrel {
namespace {

TEST(ErrorTest, KeepsTheLatestReasonAndItsPrefixes)
{
    clearError();
    EXPECT_STREQ(lastError(), "");
    setError("pixel data ends in row %d of %d", 17, 64);
    prefixError("TGA");
    prefixError("stone.tga");
    EXPECT_STREQ(lastError(), "stone.tga: TGA: pixel data ends in row 17 of 64");
    clearError();
    EXPECT_STREQ(lastError(), "");
}

TEST(ErrorTest, CutsALongReasonInsteadOfOverrunning)
{
    const std::string longName(5000, 'n');
    setError("%s", longName.c_str());
    EXPECT_EQ(std::string(lastError()).size(), 1023u);
    prefixError(longName.c_str());
    EXPECT_EQ(std::string(lastError()).size(), 1023u);
}

TEST(ErrorTest, EachThreadHasItsOwnReason)
{
    setError("main thread");
    std::string seenThere;
    std::thread other([&] {
        seenThere = lastError();
        setError("other thread");
    });
    other.join();
    EXPECT_EQ(seenThere, "");
    EXPECT_STREQ(lastError(), "main thread");
}

} // namespace
} // namespace vitrel
