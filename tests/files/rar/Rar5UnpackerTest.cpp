#include "files/rar/Rar5Unpacker.h"

#include "files/rar/MemberBlock.h"

#include "support/Rar5StreamWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using vitrel::rar::MemberBlock;
using vitrel::rar::Rar5Unpacker;
using vitrel::test::Rar5StreamWriter;

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;

// What one unpack gives: whether it succeeded, the bytes, and the reason.
struct Result {
    bool ok;
    std::string bytes;
    std::string reason;
};

Result unpack(Rar5Unpacker& unpacker, const std::string& packed, std::size_t size, bool solid = false)
{
    MemberBlock block(size);
    bool ok = unpacker.unpack(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                              size, solid, &block);
    std::string reason = unpacker.failure() ? unpacker.failure() : "";
    std::size_t count = block.size();
    char* bytes = static_cast<char*>(block.release());
    std::string contents(bytes, count);
    std::free(bytes);
    return {ok, contents, reason};
}

Result unpack(const std::string& packed, std::size_t size, std::uint64_t dictionary = 4 * MiB)
{
    Rar5Unpacker unpacker;
    unpacker.setDictionarySize(dictionary);
    return unpack(unpacker, packed, size);
}

std::string le32(std::uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Packs the bytes as literals under one filter over all of them.
std::string filtered(unsigned type, const std::string& bytes, unsigned channels = 1)
{
    Rar5StreamWriter writer;
    writer.filter(type, 0, static_cast<std::uint32_t>(bytes.size()), channels);
    writer.literals(bytes);
    return writer.finish();
}

// The x86 filters hold call (E8) and, with E8E9, jump (E9) targets as absolute addresses: a
// target t stored at the file offset o of its address comes back as t - o when it lies within
// the filter's 16 MiB, a negative one whose sum with o is not negative comes back as t + 16 MiB,
// anything else stays. Only opcodes with four bytes after them within the range count.
TEST(Rar5UnpackerTest, X86FiltersTurnAddressesBack)
{
    struct Case {
        const char* what;
        unsigned type;
        std::string stored;
        std::string plain;
    };
    const std::string pad = "\x90\x90\x90\x90";
    const Case cases[] = {
        {"a call within the space", 1, "\xE8" + le32(0x105) + pad, "\xE8" + le32(0x104) + pad},
        {"a call further on", 1, "\x90\x90\xE8" + le32(0x2003) + pad, "\x90\x90\xE8" + le32(0x2000) + pad},
        {"a negative target that stays negative", 1, "\xE8" + le32(0xFFFFFFF0) + pad,
         "\xE8" + le32(0xFFFFFFF0) + pad},
        {"a negative target made good by its offset", 1, "\x90\x90\x90\x90\x90\xE8" + le32(0xFFFFFFFF) + pad,
         "\x90\x90\x90\x90\x90\xE8" + le32(0x00FFFFFF) + pad},
        {"a target past the space", 1, "\xE8" + le32(0x01000005) + pad, "\xE8" + le32(0x01000005) + pad},
        {"a jump under E8 alone", 1, "\xE9" + le32(0x105) + pad, "\xE9" + le32(0x105) + pad},
        {"a jump under E8E9", 2, "\xE9" + le32(0x105) + pad, "\xE9" + le32(0x104) + pad},
        {"a call and a jump under E8E9", 2, "\xE8" + le32(0x105) + "\xE9" + le32(0x10A) + pad,
         "\xE8" + le32(0x104) + "\xE9" + le32(0x104) + pad},
        {"an opcode in the last four bytes", 2, std::string("\x90\xE8\x05\x01\x00", 5),
         std::string("\x90\xE8\x05\x01\x00", 5)},
    };
    for (const Case& c : cases) {
        Result result = unpack(filtered(c.type, c.stored), c.stored.size());
        EXPECT_TRUE(result.ok) << c.what << ": " << result.reason;
        EXPECT_EQ(result.bytes, c.plain) << c.what;
    }
}

// The delta filter stores each channel's differences, channel after channel.
TEST(Rar5UnpackerTest, DeltaFilterInterleavesTheChannels)
{
    const std::string stored = "\xF6\xFF\xEC\xFE\xE2\xFD"; // 0-10, 10-11; 0-20, 20-22; 0-30, 30-33
    Result result = unpack(filtered(0, stored, 3), stored.size());
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.bytes, std::string("\x0A\x14\x1E\x0B\x16\x21"));
}

// Matches copy from the window, overlapping themselves; the last match and the recent
// distances repeat; far distances carry the lengths the format adds.
TEST(Rar5UnpackerTest, MatchesRepeatWhatCameBefore)
{
    Rar5StreamWriter writer;
    writer.literals("abc");
    writer.match(7, 1);           // ccccccc
    writer.literals("xyz");
    writer.repeatLast();          // zzzzzzz (length 7, distance 1)
    writer.match(4, 20);          // abcc
    writer.recent(1, 3);          // ccc: distance 1 again
    std::string far(70000, 'q');
    far[0] = 'F';
    writer.literals(far);
    writer.match(5, 70000);       // Fqqqq, from 70,000 back: a length the format adds 2 to
    std::string expected = "abccccccccxyzzzzzzzzabccccc" + far + "Fqqqq";
    Result result = unpack(writer.finish(), expected.size());
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.bytes.substr(0, 27), expected.substr(0, 27));
    EXPECT_TRUE(result.bytes == expected);
}

// A solid member continues the window, tables and distances of the one before; a member that
// is not solid starts afresh and cannot reach back.
TEST(Rar5UnpackerTest, SolidMembersReachIntoTheMemberBefore)
{
    Rar5StreamWriter first;
    first.literals("abcdef");
    Rar5StreamWriter second(false); // the tables of the first member serve
    second.match(6, 6);
    second.repeatLast();
    const std::string firstPacked = first.finish();
    const std::string secondPacked = second.finish();

    Rar5Unpacker unpacker;
    EXPECT_EQ(unpack(unpacker, firstPacked, 6).bytes, "abcdef");
    Result continued = unpack(unpacker, secondPacked, 12, true);
    EXPECT_TRUE(continued.ok) << continued.reason;
    EXPECT_EQ(continued.bytes, "abcdefabcdef");
    EXPECT_FALSE(unpack(unpacker, secondPacked, 12, false).ok);
}

// The output never passes the size given, whatever the data holds; data that ends first is
// refused.
TEST(Rar5UnpackerTest, TheStatedSizeBoundsTheOutput)
{
    Rar5StreamWriter writer;
    writer.literals("0123456789");
    writer.match(4000, 10);
    const std::string packed = writer.finish();
    Result shorter = unpack(packed, 25);
    EXPECT_TRUE(shorter.ok);
    EXPECT_EQ(shorter.bytes, "0123456789012345678901234");
    Result longer = unpack(packed, 5000);
    EXPECT_FALSE(longer.ok);
    EXPECT_EQ(longer.reason, "packed data ends before the member does");
}

// The window is no larger than the output needs, nor than the dictionary: a member that claims
// 2 GiB and 256 MiB of dictionary but holds a few bytes costs a small window.
TEST(Rar5UnpackerTest, TheWindowGrowsOnlyWithTheOutput)
{
    Rar5StreamWriter writer;
    writer.literals("tiny");
    const std::string packed = writer.finish();
    Rar5Unpacker unpacker;
    unpacker.setDictionarySize(256 * MiB);
    EXPECT_FALSE(unpacker.unpack(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                                 std::size_t(2047) * MiB, false, nullptr));
    EXPECT_LE(unpacker.windowBytes(), 64 * KiB);
}

// What the unpacker refuses, and why.
TEST(Rar5UnpackerTest, RefusalsSayWhy)
{
    struct Case {
        const char* what;
        std::string packed;
        std::size_t size;
        std::uint64_t dictionary;
        const char* reason;
    };
    Rar5StreamWriter early;
    early.literals("ab");
    early.match(3, 5);
    Rar5StreamWriter far;
    far.literals(std::string(200 * KiB, 'x'));
    far.match(6, 150 * KiB);
    Rar5StreamWriter unknownFilter;
    unknownFilter.filter(5, 0, 4);
    unknownFilter.literals("abcd");
    Rar5StreamWriter overlapping;
    overlapping.filter(1, 0, 8);
    overlapping.filter(1, 4, 8);
    overlapping.literals("0123456789ab");
    Rar5StreamWriter wideFilter; // a range the 128 KiB window cannot hold while it waits
    wideFilter.filter(1, 0, 1 * MiB);
    wideFilter.literal('a');
    for (int i = 0; i < 300; ++i)
        wideFilter.match(4000, 1);
    Rar5StreamWriter noTables(false);
    noTables.literals("abc");
    std::string badCheck = Rar5StreamWriter().finish();
    badCheck[1] = static_cast<char>(badCheck[1] ^ 1);
    const Case cases[] = {
        {"a dictionary past the limit", Rar5StreamWriter().finish(), 1, 512 * MiB,
         "dictionary larger than 256 MiB"},
        {"a distance before the data", early.finish(), 5, 4 * MiB,
         "damaged compressed data (a distance before the start of the data)"},
        {"a distance past the dictionary", far.finish(), 200 * KiB + 6, 128 * KiB,
         "damaged compressed data (a distance past the dictionary)"},
        {"a filter of an unknown type", unknownFilter.finish(), 4, 4 * MiB,
         "damaged compressed data (a filter of an unknown type)"},
        {"overlapping filter ranges", overlapping.finish(), 12, 4 * MiB,
         "damaged compressed data (overlapping filter ranges)"},
        {"a filter range wider than the window", wideFilter.finish(), 1200001, 128 * KiB,
         "damaged compressed data (a filter range larger than the dictionary)"},
        {"a first block without tables", noTables.finish(), 3, 4 * MiB,
         "damaged compressed data (no Huffman tables)"},
        {"a block header that fails its check", badCheck, 3, 4 * MiB,
         "damaged compressed data (block header check)"},
        {"no data", "", 3, 4 * MiB, "packed data ends before the member does"},
    };
    for (const Case& c : cases) {
        Result result = unpack(c.packed, c.size, c.dictionary);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.reason, c.reason) << c.what;
    }
}

} // namespace
