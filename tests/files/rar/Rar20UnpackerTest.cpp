#include "files/rar/Rar20Unpacker.h"

#include "core/Error.h"
#include "files/RarSource.h"
#include "files/Data.h"
#include "files/rar/MemberBlock.h"
#include "support/Rar20Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <zlib.h>

using vitrel::Data;
using vitrel::RarSource;
using vitrel::rar::MemberBlock;
using vitrel::rar::Rar20Unpacker;
using vitrel::test::Rar20StreamShape;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(VITREL_TEST_DATA_DIR) + "/rar/" + name;
}

std::uint32_t crcOf(const Data& data)
{
    return static_cast<std::uint32_t>(crc32(0, data.getPtr(), static_cast<uInt>(data.getLength())));
}

} // namespace

// Members that RAR 2.0 itself packed, with the CRC-32s their headers hold.
TEST(Rar20UnpackerTest, UnpacksRealArchives)
{
    struct Case { const char* archive; const char* member; int size; std::uint32_t crc; };
    const Case cases[] = {
        {"Rar2.rar", "exe/test.exe", 45056, 0xcfb109c8},
        {"Rar2.rar", "JPG\\TEST.JPG", 40372, 0x088814e3},
        {"Rar2.rar", "тест.txt", 15498, 0x9bd160fa},
        {"rar2-unix-owner.rar", "file.txt", 4, 0x7e3265a8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        RarSource source(fixture(c.archive));
        ASSERT_TRUE(source.isOk()) << vitrel::lastError();
        std::unique_ptr<Data> data(source.getFile(c.member));
        ASSERT_NE(data, nullptr) << vitrel::lastError();
        EXPECT_EQ(data->getLength(), c.size);
        EXPECT_EQ(crcOf(*data), c.crc);
    }
}

// Streams written by the tests' own writer through every kind of symbol; the CRC-32s are those
// of the bytes libunarr unpacked from the same streams.
struct StreamCase {
    const char* name;
    std::vector<Rar20StreamShape> shapes;
    bool solid;
    std::vector<std::uint32_t> crcs;
};

const StreamCase streamCases[] = {
    {"Matches", {{1, 20000, true, 0, false}}, false, {0xc3d8a9b9}},
    {"MatchesAndNewTables", {{2, 60000, true, 0, true}}, false, {0xfe930ef4}},
    {"SoundOfOneChannel", {{3, 5000, false, 1, false}}, false, {0xfca51c87}},
    {"SoundOfFourChannelsAndNewTables", {{4, 8000, false, 4, true}}, false, {0xb2b79e4a}},
    {"MatchesAndSoundInTurn", {{5, 100000, true, 3, true}}, false, {0x8aeab23b}},
    {"SolidRun",
     {{6, 30000, true, 2, true}, {6, 30000, true, 2, true}, {6, 500, true, 0, false}},
     true,
     {0xf67c8d1e, 0x7b54cb07, 0xb940bb2c}},
};

// The streams of a case in an archive, with the sizes and CRC-32s the case gives.
std::string archiveOf(const StreamCase& c)
{
    std::vector<std::string> streams = vitrel::test::rar20Streams(c.shapes);
    std::vector<std::size_t> sizes;
    for (const Rar20StreamShape& shape : c.shapes)
        sizes.push_back(shape.size);
    return vitrel::test::rar20Archive(streams, sizes, c.crcs, c.solid);
}

// Names the case in test listings.
void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

class Rar20StreamTest : public testing::TestWithParam<StreamCase> {};

// Every member comes out whole, in archive order and backwards (a solid member then starts
// its stream over, the kept stream being past it).
TEST_P(Rar20StreamTest, UnpacksAsLibunarrDid)
{
    const StreamCase& c = GetParam();
    const std::string archive = archiveOf(c);
    RarSource source(archive.data(), archive.size(), "gen.rar");
    ASSERT_TRUE(source.isOk()) << vitrel::lastError();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < c.crcs.size(); ++i)
        order.push_back(i);
    for (std::size_t i = c.crcs.size(); i-- > 0;)
        order.push_back(i);
    for (std::size_t i : order) {
        SCOPED_TRACE(i);
        std::unique_ptr<Data> data(source.getFile("m" + std::to_string(i)));
        ASSERT_NE(data, nullptr) << vitrel::lastError();
        EXPECT_EQ(static_cast<std::size_t>(data->getLength()), c.shapes[i].size);
        EXPECT_EQ(crcOf(*data), c.crcs[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rar20StreamTest, testing::ValuesIn(streamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Damaged streams fail with a reason (or, where the damage still decodes, a CRC-32 mismatch),
// never write past the stated size, and cost no more than their size.
TEST(Rar20UnpackerTest, DamagedStreamsFailWithinTheirSize)
{
    const StreamCase& mixed = streamCases[4];
    std::vector<std::string> streams = vitrel::test::rar20Streams(mixed.shapes);
    const std::string& stream = streams.front();
    auto started = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < stream.size(); at += stream.size() / 61 + 1) {
        std::string damaged = stream;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        for (std::size_t cut : {damaged.size(), at + 1}) {
            Rar20Unpacker unpacker(1 << 20);
            MemberBlock block(mixed.shapes[0].size);
            bool whole = unpacker.unpack(reinterpret_cast<const unsigned char*>(damaged.data()), cut,
                                         block.statedSize(), false, &block);
            EXPECT_LE(block.size(), block.statedSize());
            if (!whole) {
                EXPECT_STREQ(unpacker.failure(), "damaged compressed data");
            } else {
                EXPECT_EQ(block.size(), block.statedSize());
            }
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A header that claims far more than the stream holds: the unpacker stops when the bits run
// out, instead of making zeros up to the claim.
TEST(Rar20UnpackerTest, AClaimBeyondTheStreamFailsWhenTheBitsRunOut)
{
    std::vector<std::string> streams = vitrel::test::rar20Streams({{7, 3000, true, 0, false}});
    const std::string& stream = streams.front();
    Rar20Unpacker unpacker(1 << 20);
    const std::size_t claim = std::size_t(1) << 30;
    MemberBlock block(claim);
    EXPECT_FALSE(unpacker.unpack(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                                 claim, false, &block));
    EXPECT_LT(block.size(), std::size_t(64) << 10);
    // An empty stream and a member of no bytes.
    MemberBlock none(0);
    EXPECT_FALSE(unpacker.unpack(nullptr, 0, 10, false, &none));
    EXPECT_TRUE(unpacker.unpack(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                                0, false, &none));
}
