#include "core/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrel {
namespace {

struct Line {
    MessageStream stream;
    std::string text;
};

void collect(MessageStream stream, const char* text, void* user)
{
    static_cast<std::vector<Line>*>(user)->push_back({stream, text});
}

TEST(MessagesTest, ASinkReceivesEveryLineWithItsStreamUntilItIsRemoved)
{
    std::vector<Line> lines;
    setMessageSink(collect, &lines);
    printMessage(MessageStream::output, "Added zip source: %s\n", "pack.zip");
    printMessage(MessageStream::error, "No loader for %s !!!\n", "a.xyz");
    printMessage(MessageStream::error, "%s", "");
    setMessageSink(nullptr, nullptr);

    testing::internal::CaptureStdout();
    printMessage(MessageStream::output, "back to standard output\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back to standard output\n");

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].stream, MessageStream::output);
    EXPECT_EQ(lines[0].text, "Added zip source: pack.zip\n");
    EXPECT_EQ(lines[1].stream, MessageStream::error);
    EXPECT_EQ(lines[1].text, "No loader for a.xyz !!!\n");
    EXPECT_EQ(lines[2].text, "");
}

} // namespace
} // namespace vitrel
