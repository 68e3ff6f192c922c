#include "files/Data.h"

#include "support/DataCopy.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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
    EXPECT_EQ(file.getFileName(), vitrel::test::nativePath(dir.path() + "/a/b/c.txt"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.getPtrAt(0)), 5), "hello");

    Data empty((dir.path() + "/empty.bin").c_str());
    EXPECT_TRUE(empty.isOk());
    EXPECT_EQ(empty.getLength(), 0);
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(empty.getPtrAt(0), nullptr);

    Data missing((dir.path() + "/missing.txt").c_str());
    EXPECT_FALSE(missing.isOk());
    EXPECT_EQ(missing.getLength(), 0);
    EXPECT_EQ(missing.getByte(), -1);

    // A pipe without a writer is no file to read: refused at once instead of waiting.
    std::string fifo = vitrel::test::makePipe(dir.path(), "fifo");
    ASSERT_FALSE(fifo.empty());
    Data pipe(fifo.c_str());
    EXPECT_FALSE(pipe.isOk());
    EXPECT_EQ(pipe.getLength(), 0);

    // Where a directory opens as a file (POSIX) it cannot be read: the block is there, the
    // length is -1. Where it does not (Windows) there is no block. Either way every read
    // reports the end.
    Data directory(dir.path().c_str());
    EXPECT_EQ(directory.isOk(), vitrel::test::directoriesOpenAsFiles);
    EXPECT_EQ(directory.getLength(), vitrel::test::directoriesOpenAsFiles ? -1 : 0);
    EXPECT_TRUE(directory.atEnd());
    EXPECT_EQ(directory.getByte(), -1);
    EXPECT_EQ(directory.seekAbs(3), 0);
    EXPECT_EQ(directory.getPtrAt(0), nullptr);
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
