#include "files/archive/ArchiveError.h"
#include "files/archive/ByteSource.h"
#include "files/archive/Crc32.h"
#include "files/archive/ForwardReader.h"
#include "files/archive/NameIndex.h"

#include "core/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace vitrel {
namespace archive {
namespace {

// Names added one by one, the table growing on the way, are found however they are spelled;
// of names that fold alike the first answers.
TEST(ArchiveKitTest, NameIndexFindsTheFirstOfFoldedNames)
{
    NameIndex index;
    EXPECT_EQ(index.find("anything"), -1);
    for (int i = 0; i < 3000; i++)
        index.add("Dir\\Name" + std::to_string(i) + ".TXT", static_cast<std::size_t>(i));
    index.add("dir/name7.txt", 5000);
    index.add("", 5001);
    for (int i = 0; i < 3000; i += 13) {
        EXPECT_EQ(index.find("dir/name" + std::to_string(i) + ".txt"), i);
        EXPECT_EQ(index.find("DIR\\NAME" + std::to_string(i) + ".TXT"), i);
    }
    EXPECT_EQ(index.find("dir/name7.txt"), 7);
    EXPECT_EQ(index.find(""), 5001);
    EXPECT_EQ(index.find("dir/name3000.txt"), -1);
    EXPECT_EQ(index.find("dir//name1.txt"), -1);
    EXPECT_EQ(foldName("A\\b/\xC3\x84Z"), "a/b/\xC3\x84z");  // only A to Z and the backslash fold
}

TEST(ArchiveKitTest, Crc32ContinuesPieceByPiece)
{
    const std::string text = "123456789";
    EXPECT_EQ(crc32Of(text.data(), text.size()), 0xCBF43926u);  // the check value of CRC-32
    EXPECT_EQ(crc32Of(text.data() + 4, 5, crc32Of(text.data(), 4)), 0xCBF43926u);
    EXPECT_EQ(crc32Of(nullptr, 0), 0u);
}

// A reader serves pieces that straddle its blocks, copies large stretches past its buffer, and
// reports the end of a block in memory.
TEST(ArchiveKitTest, ForwardReaderCrossesBlocksOfAMemoryArchive)
{
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    std::unique_ptr<ByteSource> source = ArchiveLocation::inMemory(bytes.data(), bytes.size(), "m").open();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), 200000);
    char byte = 0;
    EXPECT_EQ(source->readAt(200000, &byte, 1), 0);
    EXPECT_EQ(source->readAt(-1, &byte, 1), -1);

    ForwardReader reader(*source, 10, 100);
    const unsigned char* piece = nullptr;
    ASSERT_EQ(reader.read(90, piece), 90u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), 90), bytes.substr(10, 90));
    ASSERT_EQ(reader.read(50, piece), 50u);  // past the first block
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), 50), bytes.substr(100, 50));
    reader.skip(1000);
    std::string copied(100000, '\0');
    ASSERT_EQ(reader.readInto(reinterpret_cast<unsigned char*>(&copied[0]), copied.size()), copied.size());
    EXPECT_EQ(copied, bytes.substr(1150, 100000));
    std::size_t rest = 0;
    while (std::size_t got = reader.readSome(70000, piece))
        rest += got;
    EXPECT_EQ(rest, bytes.size() - 101150);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.read(10, piece), 0u);
}

// A block in memory is offered in place and a file is not; a whole read fails where the source
// does not hold every byte asked for.
TEST(ArchiveKitTest, ByteSourcesOfferTheirBlockAndWholeReads)
{
    const std::string bytes = "0123456789";
    test::TempDir dir;
    const std::string path = dir.write("bytes.bin", bytes);
    std::unique_ptr<ByteSource> memory = ArchiveLocation::inMemory(bytes.data(), bytes.size(), "m").open();
    std::unique_ptr<ByteSource> file = ArchiveLocation::inFile(path).open();
    ASSERT_TRUE(memory && file);
    EXPECT_EQ(memory->block(), reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(file->block(), nullptr);
    for (const ByteSource* source : {memory.get(), file.get()}) {
        char out[4] = {};
        EXPECT_TRUE(source->readWhole(6, out, 4));
        EXPECT_EQ(std::string(out, 4), "6789");
        EXPECT_FALSE(source->readWhole(7, out, 4));
        EXPECT_FALSE(source->readWhole(-1, out, 1));
        EXPECT_TRUE(source->readWhole(10, out, 0));
    }
}

// Reasons name the archive and the member; an archive given no name is left out.
TEST(ArchiveKitTest, ReasonsNameTheArchiveWhenItHasAName)
{
    struct Case { std::string archive; std::string member; std::string reason; };
    const Case cases[] = {
        {"pack.rar", "a.txt", "pack.rar: a.txt: CRC-32 mismatch"},
        {"", "a.txt", "a.txt: CRC-32 mismatch"},
        {"pack.rar", "", "pack.rar: damaged archive"},
        {"", "", "damaged archive"},
    };
    for (const Case& c : cases) {
        clearError();
        if (c.member.empty())
            failArchive(c.archive, "damaged archive");
        else
            failMember(c.archive, c.member, MemberFault::crcMismatch);
        EXPECT_EQ(std::string(lastError()), c.reason);
    }
}

} // namespace
} // namespace archive
} // namespace vitrel
