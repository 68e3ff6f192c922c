#include "files/Data.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "support/DataCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

using vitrel::Data;

namespace {

std::vector<std::string> piecesOf(const std::string& bytes, char delimiter)
{
    std::unique_ptr<Data> data(vitrel::test::dataCopy(bytes));
    std::vector<std::string> pieces;
    std::string piece = "untouched";
    while (data->getString(piece, delimiter))
        pieces.push_back(piece);
    EXPECT_EQ(piece, pieces.empty() ? "untouched" : pieces.back());
    return pieces;
}

} // namespace

TEST(DataTest, SeeksClampToTheBlock)
{
    std::unique_ptr<Data> data(vitrel::test::dataCopy("0123456789"));
    struct Case { bool absolute; int from; int by; int expected; };
    const Case cases[] = {
        {true, 0, -5, 0}, {true, 0, 25, 10}, {true, 0, 10, 10}, {true, 0, 3, 3},
        {false, 8, -20, 0}, {false, 8, 100, 10}, {false, 8, 2147483647, 10},
        {false, 2, -2147483647 - 1, 0}, {false, 4, 3, 7},
    };
    for (const Case& c : cases) {
        data->seekAbs(c.from);
        int result = c.absolute ? data->seekAbs(c.by) : data->seekCur(c.by);
        EXPECT_EQ(result, c.expected) << c.absolute << " " << c.from << " " << c.by;
    }
}

TEST(DataTest, ReadsStopAtTheEnd)
{
    std::unique_ptr<Data> data(vitrel::test::dataCopy(std::string("\xff\x01", 2) + "2345678" + "9"));
    EXPECT_EQ(data->getByte(), 255);
    EXPECT_EQ(data->getByte(), 1);
    data->seekAbs(8);
    char buffer[5] = {};
    EXPECT_EQ(data->getBytes(buffer, 5), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_TRUE(data->atEnd());
    EXPECT_EQ(data->getBytes(buffer, 5), -1);
    EXPECT_EQ(data->getBytes(buffer, 0), -1);
    EXPECT_EQ(data->getByte(), -1);
    EXPECT_EQ(data->seekCur(0), 10);

    EXPECT_NE(data->getPtrAt(9), nullptr);
    EXPECT_EQ(*data->getPtrAt(9), '9');
    EXPECT_EQ(data->getPtrAt(10), nullptr);
    EXPECT_EQ(data->getPtrAt(-1), nullptr);
}

TEST(DataTest, GetStringSplitsAtTheDelimiter)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(piecesOf("ab\n\ncd", '\n'), (Pieces{"ab", "", "cd"}));
    EXPECT_EQ(piecesOf("ab\r\ncd\r\n", '\r'), (Pieces{"ab", "cd"}));
    EXPECT_EQ(piecesOf("ab\r\r\ncd", '\r'), (Pieces{"ab", "", "cd"}));
    EXPECT_EQ(piecesOf("ab\r\ncd", '\n'), (Pieces{"ab\r", "cd"}));
    EXPECT_EQ(piecesOf("no delimiter", ';'), (Pieces{"no delimiter"}));
    EXPECT_EQ(piecesOf("", '\n'), (Pieces{}));
    EXPECT_EQ(piecesOf("\n", '\n'), (Pieces{""}));
}

TEST(DataTest, ReadsAFileWhole)
{
    vitrel::test::TempDir dir;
    dir.write("a/b/c.txt", "hello");
    dir.write("empty.bin", "");

    Data file((dir.path() + "/a\\b/c.txt").c_str());
    EXPECT_TRUE(file.isOk());
    EXPECT_EQ(file.getLength(), 5);
    EXPECT_EQ(file.getFileName(), dir.path() + "/a/b/c.txt");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.getPtrAt(0)), 5), "hello");

    Data empty((dir.path() + "/empty.bin").c_str());
    EXPECT_TRUE(empty.isOk());
    EXPECT_EQ(empty.getLength(), 0);
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(empty.getPtrAt(0), nullptr);
}

// A name that is no regular file gives a Data without a block, and the reason.
TEST(DataTest, NamesThatAreNoFilesHoldNothing)
{
    vitrel::test::TempDir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case { std::string name; std::string reason; };
    const Case cases[] = {
        {dir.path() + "/missing.txt", ": not found"},
        // A pipe without a writer is refused at once instead of waited for.
        {fifo, ": not a regular file"},
        {dir.path(), ": is a directory"},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        Data data(c.name.c_str());
        EXPECT_FALSE(data.isOk()) << c.name;
        EXPECT_EQ(data.getLength(), 0) << c.name;
        EXPECT_TRUE(data.atEnd()) << c.name;
        EXPECT_EQ(data.getByte(), -1) << c.name;
        EXPECT_EQ(data.getPtrAt(0), nullptr) << c.name;
        EXPECT_EQ(vitrel::lastError(), c.name + c.reason);
    }
}

// getLimits().maxFileBytes bounds the block a file may take.
TEST(DataTest, FilesAboveTheLimitAreNotRead)
{
    vitrel::test::TempDir dir;
    const std::string name = dir.write("big.bin", std::string(5000, 'b'));
    vitrel::setLimits({0, 4999});
    vitrel::clearError();
    Data refused(name.c_str());
    EXPECT_FALSE(refused.isOk());
    EXPECT_EQ(vitrel::lastError(), name + ": file of 5000 bytes exceeds the limit of 4999 bytes");
    vitrel::setLimits({0, 5000});
    Data read(name.c_str());
    EXPECT_EQ(read.getLength(), 5000);
    vitrel::setLimits({0, 0});
}

TEST(DataTest, WrappedBlockStaysTheCallersUnlessTakenOver)
{
    char kept[4] = {'a', 'b', 'c', 'd'};
    {
        Data borrowed(kept, 4);
        EXPECT_EQ(borrowed.getByte(), 'a');
        EXPECT_TRUE(borrowed.getFileName().empty());
    }
    EXPECT_EQ(kept[0], 'a');  // still ours; ASan would flag a free of stack memory
}

// A Data that owns its block gives it up whole and is left empty; one that wraps a block it
// does not own gives nothing and keeps it.
TEST(DataTest, ReleaseBlockHandsOverOnlyAnOwnedBlock)
{
    unsigned char* owned = static_cast<unsigned char*>(std::malloc(4));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, "abcd", 4);
    Data data(owned, 4, true);
    data.seekAbs(2);
    ASSERT_TRUE(data.ownsItsBlock());
    unsigned char* taken = data.releaseBlock();
    EXPECT_EQ(taken, owned);
    EXPECT_FALSE(data.isOk());
    EXPECT_FALSE(data.ownsItsBlock());
    EXPECT_EQ(data.getLength(), 0);
    EXPECT_EQ(data.seekCur(0), 0);
    EXPECT_EQ(data.getByte(), -1);
    EXPECT_EQ(data.releaseBlock(), nullptr);
    std::free(taken);  // the Data no longer frees it; the sanitizers see a double free

    unsigned char bytes[4] = {1, 2, 3, 4};
    Data wrapped(bytes, 4);
    EXPECT_FALSE(wrapped.ownsItsBlock());
    EXPECT_EQ(wrapped.releaseBlock(), nullptr);
    EXPECT_EQ(wrapped.getLength(), 4);
    EXPECT_EQ(wrapped.getByte(), 1);
}
