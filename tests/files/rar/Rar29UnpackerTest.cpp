#include "files/rar/Rar29Unpacker.h"

#include "core/Error.h"
#include "files/rar/RarKit.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/RarFilters.h"

#include "support/LargestAllocation.h"
#include "support/Md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using vitrel::rar::MemberBlock;
using vitrel::rar::Rar29Unpacker;
using vitrel::test::md5Hex;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(VITREL_TEST_DATA_DIR) + "/rar/" + name;
}

std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

unsigned read16(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

std::uint32_t read32(const std::vector<unsigned char>& b, std::size_t at)
{
    return read16(b, at) | (std::uint32_t(read16(b, at + 2)) << 16);
}

// Extracts the member of the archive file through the kit into bytes; false, the reason in
// lastError(), when the kit refuses the archive or the member.
bool extractWithKit(const std::string& archive, const std::string& member, std::string& bytes)
{
    std::unique_ptr<vitrel::rar::RarArchive> opened =
        vitrel::rar::openRarArchive(vitrel::archive::ArchiveLocation::inFile(archive));
    if (!opened)
        return false;
    const long at = opened->find(member);
    vitrel::rar::ExtractedMember out;
    if (at < 0 || !opened->extract(static_cast<std::size_t>(at), out))
        return false;
    bytes.assign(reinterpret_cast<const char*>(out.bytes()), out.size());
    return true;
}

// One member's packed data and sizes, as its file header gives them.
struct PackedMember {
    std::vector<unsigned char> data;
    std::size_t size = 0;
    std::size_t dictionary = 0;
    std::uint32_t crc = 0;
};

// The members of a RAR 1.5-4 archive in archive order, read with the fewest checks (the tests
// only use archives the kit reads).
std::vector<PackedMember> packedMembers(const std::string& archive)
{
    const std::vector<unsigned char> bytes = readAll(fixture(archive));
    std::vector<PackedMember> members;
    std::size_t at = 7;
    while (at + 7 <= bytes.size()) {
        const unsigned type = bytes[at + 2];
        const unsigned flags = read16(bytes, at + 3);
        const unsigned headerSize = read16(bytes, at + 5);
        std::size_t dataSize = (flags & 0x8000) ? read32(bytes, at + 7) : 0;
        if (type == 0x74) {
            PackedMember m;
            m.size = read32(bytes, at + 11);
            m.crc = read32(bytes, at + 16);
            m.dictionary = std::size_t(0x10000) << ((flags >> 5) & 7);
            const std::size_t from = at + headerSize;
            m.data.assign(bytes.begin() + from, bytes.begin() + from + dataSize);
            if (((flags >> 5) & 7) != 7)
                members.push_back(m);
        }
        if (type == 0x7b || headerSize < 7)
            break;
        at += headerSize + dataSize;
    }
    return members;
}

// A member extracted through the kit, with the md5 of its bytes, as libunarr gives them.
struct KitCase {
    const char* name;
    const char* archive;
    const char* member;
    unsigned size;
    const char* md5;
};

const KitCase kitCases[] = {
    {"LzssText", "rar.rar", "test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
    {"LzssInDirectory", "rar.rar", "testdir/test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
    {"LzssHtml", "rar_compress_normal.rar", "LibarchiveAddingTest.html", 20111,
     "78943e839b05c89a973845de122285a2"},
    {"LzssSecondHtml", "rar_compress_normal.rar", "testdir/LibarchiveAddingTest.html", 20111,
     "78943e839b05c89a973845de122285a2"},
    {"LzssAfterHtml", "rar_compress_normal.rar", "testdir/test.txt", 20,
     "f03f566a28784ddb31d216e6a5056e83"},
    {"Windows", "rar_windows.rar", "test.txt", 16, "22bdcca706d19e6d73da148dc2d65c31"},
    {"WindowsShortcut", "rar_windows.rar", "testshortcut.lnk", 441,
     "6d5be1550717cd653aeda9e0773fbe64"},
    {"UnicodeName", "rar_unicode.rar", "abcdefghijklmnopqrsテスト.txt", 16,
     "45226aa24b72ce0ccc4ff73eefe2e26f"},
    {"UnicodeLongName", "rar_unicode.rar", "表だよ/漢字長いファイル名long-filename-in-漢字.txt", 5,
     "7a48b3323b0b04bd61a7c10fdcb10120"},
    {"UnicodeEmpty", "rar_unicode.rar", "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", 0,
     "d41d8cd98f00b204e9800998ecf8427e"},
    {"SolidLzssFirst", "rar3-solid.rar", "stest1.txt", 2048, "2c3dc8055c457947e5a16d46c969ea79"},
    {"SolidPpmdAfterLzss", "rar3-solid.rar", "stest2.txt", 2048, "2c3dc8055c457947e5a16d46c969ea79"},
    {"Subdirectory", "rar3-subdirs.rar", "sub/dir1/file1.txt", 6, "5149d403009a139c7e085405ef762e1a"},
    {"SpaceInName", "rar3-subdirs.rar", "sub/with space/long fn.txt", 8,
     "9d3bfd4f20eb3602e4e89bf611ba0ffe"},
    {"Utf8Directory", "rar3-subdirs.rar", "sub/üȵĩöḋè/file.txt", 5, "bbe02f946d5455d74616fc9777557c22"},
    {"SolidPpmdFirst", "unicode.rar", "уииоотивл.txt", 2, "b026324c6904b2a9cb4b88d6d61c81d1"},
    {"SolidPpmdSecond", "unicode.rar", "𝐀𝐁𝐁𝐂.txt", 2, "b026324c6904b2a9cb4b88d6d61c81d1"},
    {"NoEndOfArchive", "rar_noeof.rar", "test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
    {"X86Filters", "rar_filter.rar", "bsdcat.exe", 204288, "7d54981977466253a35e26ec5943f8cc"},
    {"Ppmd", "rar_compress_best.rar", "LibarchiveAddingTest.html", 20111,
     "78943e839b05c89a973845de122285a2"},
    {"PpmdSecond", "rar_compress_best.rar", "testdir/LibarchiveAddingTest.html", 20111,
     "78943e839b05c89a973845de122285a2"},
    {"LowDistanceReset", "rar3_lowdist_reset.rar", "lowdist-reset.bin", 64,
     "0e67f7d055d775508ebecbbfa0e4537d"},
    {"ManyLzssBlocks", "rar_multi_lzss_blocks.rar", "multi_lzss_blocks_test.txt", 20131111,
     "10f7c5b39564a7cdf87fcade99578b17"},
};

class Rar29KitTest : public testing::TestWithParam<KitCase> {};

} // namespace

// Every member packed with the RAR 2.9 method comes out of the kit whole, its CRC-32 checked,
// with the bytes libunarr gives.
TEST_P(Rar29KitTest, ExtractsTheMemberLibunarrGives)
{
    const KitCase& c = GetParam();
    std::string bytes;
    ASSERT_TRUE(extractWithKit(fixture(c.archive), c.member, bytes)) << vitrel::lastError();
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(md5Hex(bytes.data(), bytes.size()), c.md5);
}

INSTANTIATE_TEST_SUITE_P(Members, Rar29KitTest, testing::ValuesIn(kitCases),
                         [](const testing::TestParamInfo<KitCase>& info) { return std::string(info.param.name); });

// A header that states one byte for 94 KB of packed data with filters (libunarr spins on it)
// and one that states one byte for 176 KB of PPMd data get at most that byte, and a reason; a
// 125-byte member that states 2^31 - 2 bytes (libunarr took 984 MB for it) takes a few. No
// block asked for passes the 64 MiB a hostile input may buy.
TEST(Rar29UnpackerTest, StatedSizeBoundsTheOutputOfHostileMembers)
{
    struct Hostile {
        const char* archive;
        const char* member;
        const char* reason;
    };
    const Hostile cases[] = {
        {"rar_filter_stated_size_1.rar", "bsdcat.exe",
         "rar_filter_stated_size_1.rar: bsdcat.exe: damaged packed data (a filter's block runs past "
         "the member's end)"},
        {"rar_ppmd_stated_size_1.rar", "ppmd_lzss_conversion_test.txt",
         "rar_ppmd_stated_size_1.rar: ppmd_lzss_conversion_test.txt: CRC-32 mismatch"},
        {"rar_unbound_stated_2g.rar", "poc_b76.txt",
         "rar_unbound_stated_2g.rar: poc_b76.txt: the packed data ends before the member does"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string bytes;
        vitrel::test::LargestAllocation largest;
        EXPECT_FALSE(extractWithKit(fixture(c.archive), c.member, bytes));
        EXPECT_LT(largest.bytes(), std::size_t(64) << 20);
        std::string reason = vitrel::lastError();
        EXPECT_NE(reason.find(c.reason + std::strlen(c.archive)), std::string::npos) << reason;
    }
    std::vector<PackedMember> members = packedMembers("rar_ppmd_stated_size_1.rar");
    ASSERT_EQ(members.size(), 1u);
    Rar29Unpacker unpacker(members[0].dictionary);
    MemberBlock out(1);
    EXPECT_TRUE(unpacker.unpack(members[0].data.data(), members[0].data.size(), 1, false, &out));
    EXPECT_EQ(out.size(), 1u);
}

// Packed data cut short is refused with its reason, however much of it is left, and never
// yields more than the stated size.
TEST(Rar29UnpackerTest, RefusesPackedDataCutShort)
{
    for (const char* archive : {"rar_compress_normal.rar", "rar_compress_best.rar", "rar_filter.rar"}) {
        SCOPED_TRACE(archive);
        const PackedMember member = packedMembers(archive)[0];
        // (The last byte or two may hold only the end of the block, so a tenth is cut at least.)
        for (std::size_t keep : {std::size_t(0), std::size_t(1), std::size_t(7), member.data.size() / 3,
                                 member.data.size() * 9 / 10}) {
            Rar29Unpacker unpacker(member.dictionary);
            MemberBlock out(member.size);
            EXPECT_FALSE(unpacker.unpack(member.data.data(), keep, member.size, false, &out)) << keep;
            EXPECT_LT(out.size(), member.size);
            EXPECT_STRNE(unpacker.failure(), "");
        }
    }
}

// One unpacker serves a solid stream member after member, also when the earlier members are
// unpacked into nothing, and starts afresh for a member that is not solid.
TEST(Rar29UnpackerTest, ContinuesSolidStreamsAndStartsAfresh)
{
    for (const char* archive : {"rar3-solid.rar", "unicode.rar"}) {
        SCOPED_TRACE(archive);
        std::vector<PackedMember> members = packedMembers(archive);
        ASSERT_EQ(members.size(), 2u);
        for (bool keepFirst : {true, false}) {
            Rar29Unpacker unpacker;
            MemberBlock first(members[0].size);
            ASSERT_TRUE(unpacker.unpack(members[0].data.data(), members[0].data.size(), members[0].size,
                                        false, keepFirst ? &first : nullptr))
                << unpacker.failure();
            if (keepFirst) {
                EXPECT_EQ(first.crc32(), members[0].crc);
            }
            MemberBlock second(members[1].size);
            ASSERT_TRUE(unpacker.unpack(members[1].data.data(), members[1].data.size(), members[1].size,
                                        true, &second))
                << unpacker.failure();
            EXPECT_EQ(second.crc32(), members[1].crc);
        }
        // Afresh, the first member again comes out whole after the second.
        Rar29Unpacker unpacker;
        MemberBlock second(members[1].size);
        unpacker.unpack(members[1].data.data(), members[1].data.size(), members[1].size, false, &second);
        MemberBlock first(members[0].size);
        ASSERT_TRUE(unpacker.unpack(members[0].data.data(), members[0].data.size(), members[0].size,
                                    false, &first));
        EXPECT_EQ(first.crc32(), members[0].crc);
    }
}

// Bytes that are no RAR stream at all come out as a failure with a reason, within the stated
// size, whatever the seed.
TEST(Rar29UnpackerTest, RefusesNoiseWithinTheStatedSize)
{
    std::uint32_t state = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> noise(64 + round * 13);
        for (unsigned char& byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        Rar29Unpacker unpacker(0x10000, std::size_t(8) << 20);
        MemberBlock out(4096);
        if (!unpacker.unpack(noise.data(), noise.size(), 4096, false, &out)) {
            EXPECT_STRNE(unpacker.failure(), "");
        }
        EXPECT_LE(out.size(), 4096u);
    }
}

namespace {

// The forward transforms of the filters, as the packer applies them.
void deltaForward(const std::vector<unsigned char>& in, unsigned channels, unsigned char* out)
{
    std::size_t at = 0;
    for (unsigned channel = 0; channel < channels; ++channel) {
        unsigned char previous = 0;
        for (std::size_t i = channel; i < in.size(); i += channels) {
            out[at++] = static_cast<unsigned char>(previous - in[i]);
            previous = in[i];
        }
    }
}

void x86Forward(std::vector<unsigned char>& data, std::uint32_t fileOffset, bool jumps)
{
    for (std::size_t i = 0; i + 5 <= data.size(); ++i) {
        if (data[i] != 0xe8 && !(jumps && data[i] == 0xe9))
            continue;
        std::uint32_t relative;
        std::memcpy(&relative, &data[i + 1], 4);
        const std::uint32_t offset = static_cast<std::uint32_t>(i + 1 + fileOffset);
        const std::uint32_t absolute = relative + offset;
        // The test's targets all lie inside the 16 MiB the filter spans.
        std::memcpy(&data[i + 1], &absolute, 4);
        i += 4;
    }
}

} // namespace

// The delta filter interleaves channels stored one after another as differences, and the x86
// filters turn the absolute CALL (and JMP) targets the packer made back into relative ones.
TEST(RarFiltersTest, UndoTheirTransforms)
{
    std::vector<unsigned char> original(3000);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<unsigned char>((i * 7) ^ (i >> 3));
    for (unsigned channels : {1u, 3u, 4u, 7u}) {
        std::vector<unsigned char> memory(vitrel::rar::rarFilterMemorySize + 16);
        deltaForward(original, channels, memory.data());
        std::uint32_t registers[7] = {channels, 0, 0, 0, 3000, 0, 0};
        std::size_t at = vitrel::rar::runRarFilter(vitrel::rar::RarFilterKind::delta, memory.data(),
                                                   3000, registers, 0);
        ASSERT_EQ(at, 3000u);
        EXPECT_EQ(std::memcmp(memory.data() + at, original.data(), 3000), 0) << channels;
    }
    std::vector<unsigned char> code(4096, 0x90);
    for (std::size_t i = 0; i + 5 < code.size(); i += 37) {
        code[i] = i % 2 ? 0xe8 : 0xe9;
        std::uint32_t target = static_cast<std::uint32_t>(i * 3) - 2000;
        std::memcpy(&code[i + 1], &target, 4);
    }
    for (bool jumps : {false, true}) {
        std::vector<unsigned char> memory(vitrel::rar::rarFilterMemorySize + 16);
        std::vector<unsigned char> packed = code;
        x86Forward(packed, 5000, jumps);
        EXPECT_NE(packed, code);
        std::memcpy(memory.data(), packed.data(), packed.size());
        std::uint32_t registers[7] = {0, 0, 0, 0, 4096, 0, 0};
        auto kind = jumps ? vitrel::rar::RarFilterKind::e8e9 : vitrel::rar::RarFilterKind::e8;
        ASSERT_EQ(vitrel::rar::runRarFilter(kind, memory.data(), 4096, registers, 5000), 0u);
        EXPECT_EQ(std::memcmp(memory.data(), code.data(), code.size()), 0) << jumps;
    }
}

// Programs are recognised only by their exact bytes: no program, or one whose check byte is
// wrong, is not a standard filter.
TEST(RarFiltersTest, RecognisesOnlyTheStandardPrograms)
{
    const unsigned char empty[1] = {0};
    EXPECT_EQ(vitrel::rar::identifyRarFilter(empty, 0), vitrel::rar::RarFilterKind::unknown);
    unsigned char program[53] = {};
    program[0] = 1; // the XOR of the other bytes is 0
    EXPECT_EQ(vitrel::rar::identifyRarFilter(program, sizeof program), vitrel::rar::RarFilterKind::unknown);
    program[0] = 0; // a valid check byte, but not RAR's program
    EXPECT_EQ(vitrel::rar::identifyRarFilter(program, sizeof program), vitrel::rar::RarFilterKind::unknown);
}
