#include "files/rar/RarKit.h"

#include "core/Error.h"
#include "files/archive/Crc32.h"

#include "support/Md5.h"
#include "support/RarWriter.h"
#include "support/TempDir.h"
#include "support/Threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using vitrel::archive::ArchiveLocation;
using vitrel::rar::ExtractedMember;
using vitrel::rar::RarArchive;
using vitrel::test::RarTestMember;
using vitrel::test::md5Hex;
using vitrel::test::TempDir;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(VITREL_TEST_DATA_DIR) + "/rar/" + name;
}

std::unique_ptr<RarArchive> openFile(const std::string& path)
{
    return vitrel::rar::openRarArchive(ArchiveLocation::inFile(path));
}

// The md5 of the member's bytes, or "(null): REASON" when the kit refuses the archive or the
// member.
std::string md5Of(const RarArchive& archive, const std::string& member)
{
    long at = archive.find(member);
    if (at < 0)
        return "(null): not listed";
    ExtractedMember out;
    if (!archive.extract(static_cast<std::size_t>(at), out))
        return std::string("(null): ") + vitrel::lastError();
    return md5Hex(out.bytes(), out.size());
}

std::string md5Of(const std::string& path, const std::string& member)
{
    std::unique_ptr<RarArchive> archive = openFile(path);
    if (!archive)
        return std::string("(null): ") + vitrel::lastError();
    return md5Of(*archive, member);
}

// Members of real RAR 5 archives, as RAR wrote them; their md5 is that of the bytes libarchive
// gives, and each member's CRC-32 or BLAKE2sp is checked by the kit on the way.
struct Member {
    const char* archive;
    const char* member;
    const char* md5;
    const char* what;
};

const Member members[] = {
    {"rar5_stored.rar", "helloworld.txt", "7a3904e4b0cd0263179b785623c786bd", "stored"},
    {"rar5_compressed.rar", "test.bin", "2e01b70f6711145cfd2e52ed8b844060", "packed"},
    {"rar5_arm.rar", "elf-Linux-ARMv7-ls", "de9f91f9cd038989fec8abf25031b42b",
     "ARM and delta filters, a window past 64 KiB"},
    {"rar5_win32.rar", "test1.bin", "b0ee823da852a3d713823eb5d04760bb", "delta filter, made on Windows"},
    {"Rar5.rar", "exe/test.exe", "6003d00bed2d2236f17cd31d38d5b7cc", "E8 filter"},
    {"Rar5.rar", "тест.txt", "2cf471dbd4190c20bea53aa8a6622eb6", "Cyrillic name"},
    {"Rar5.solid.rar", "jpg/test.jpg", "c2ee89b33bd8655686a5fabaca63af2e", "solid, the last member"},
    {"Rar5.crc_blake2.rar", "exe/test.exe", "6003d00bed2d2236f17cd31d38d5b7cc", "BLAKE2sp, E8 filter"},
    {"rar5_blake2.rar", "cebula.txt", "6c752dc783e3baf373af4079a08a5b9b", "BLAKE2sp"},
    {"rar5-blake.rar", "stest2.txt", "2c3dc8055c457947e5a16d46c969ea79", "BLAKE2sp, solid"},
    {"rar5_solid.rar", "test6.bin", "c7333a188fb1d2bf893bd5d7d7764879", "solid, seven members"},
    {"rar5_multiple_files_solid.rar", "test4.bin", "067610695188b994e2dec3b4543e62e6", "solid"},
    {"rar5_multiarchive_solid.part01.rar", "test6.bin", "c7333a188fb1d2bf893bd5d7d7764879",
     "a whole member of a first volume"},
    {"rar5_extra_field_version.rar", "bin/2to3;1", "11c15e8232dd57d0d997b806f85afd9a",
     "an older version of a file"},
    {"rar5-versions.rar", "versioned.txt;2", "26ab0db90d72e28ad0ba1e22ee510510", "version 2"},
    {"rar5-versions.rar", "versioned.txt", "6d7fce9fee471194aa8b5b6e47267f03", "the current version"},
    {"rar5_main_block_extra_bytes.rar", "helloworld.txt", "7a3904e4b0cd0263179b785623c786bd",
     "a main header with bytes after its fields"},
    {"rar5_skip_block_extra_bytes.rar", "helloworld.txt", "7a3904e4b0cd0263179b785623c786bd",
     "a block with bytes after its fields"},
    {"rar5_unicode.rar", "👋🌎.txt", "6cd3556deb0da54bca060b4c39479839", "a name beyond the BMP"},
    {"rar5_encrypted.rar", "c.txt", "632285983b967cf1f180941e22ba29d0",
     "a plain member among encrypted ones"},
};

class Rar5MemberTest : public testing::TestWithParam<Member> {};

TEST_P(Rar5MemberTest, ComesOutWhole)
{
    const Member& m = GetParam();
    EXPECT_EQ(md5Of(fixture(m.archive), m.member), m.md5) << m.archive << ": " << m.what;
}

INSTANTIATE_TEST_SUITE_P(RealArchives, Rar5MemberTest, testing::ValuesIn(members));

// Every member of a solid archive comes out whatever the order it is asked for in: from the
// kept stream going forward, and from the stream's start going back.
TEST(Rar5ReaderTest, SolidMembersComeOutInAnyOrder)
{
    std::unique_ptr<RarArchive> archive = openFile(fixture("Rar5.solid.rar"));
    ASSERT_NE(archive, nullptr) << vitrel::lastError();
    const char* names[] = {"тест.txt", "exe/test.exe", "jpg/test.jpg"};
    const char* sums[] = {"2cf471dbd4190c20bea53aa8a6622eb6", "6003d00bed2d2236f17cd31d38d5b7cc",
                          "c2ee89b33bd8655686a5fabaca63af2e"};
    for (int order : {2, 1, 0, 0, 1, 2, 2, 0})
        EXPECT_EQ(md5Of(*archive, names[order]), sums[order]) << names[order];
}

// Eight threads extract from one solid and one plain archive at once, each in an order of its
// own: the solid stream the archive keeps is taken by one at a time, the plain members never wait.
TEST(Rar5ReaderTest, ThreadsExtractSolidAndPlainMembersAtOnce)
{
    std::unique_ptr<RarArchive> solid = openFile(fixture("Rar5.solid.rar"));
    std::unique_ptr<RarArchive> plain = openFile(fixture("Rar5.rar"));
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(plain, nullptr);
    const char* names[] = {"тест.txt", "exe/test.exe", "jpg/test.jpg"};
    const char* sums[] = {"2cf471dbd4190c20bea53aa8a6622eb6", "6003d00bed2d2236f17cd31d38d5b7cc",
                          "c2ee89b33bd8655686a5fabaca63af2e"};
    int wrong[8] = {};
    vitrel::test::runTogether(8, [&](int thread) {
        for (int round = 0; round < 6; ++round) {
            int at = (thread + round * (thread % 2 ? 1 : 2)) % 3;
            const RarArchive& archive = (thread + round) % 2 ? *solid : *plain;
            if (md5Of(archive, names[at]) != sums[at])
                ++wrong[thread];
        }
    });
    for (int thread = 0; thread < 8; ++thread)
        EXPECT_EQ(wrong[thread], 0) << "thread " << thread;
}

// The versions of a file are members of their own, named as the archiver names them.
TEST(Rar5ReaderTest, FileVersionsAreListedByTheirNames)
{
    std::unique_ptr<RarArchive> archive = openFile(fixture("rar5-versions.rar"));
    ASSERT_NE(archive, nullptr) << vitrel::lastError();
    std::vector<std::string> names;
    for (const auto& member : archive->members())
        names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"versioned.txt;1", "versioned.txt;2", "versioned.txt"}));
}

// The compression information of a member packed with method 3 and the dictionary 128 KiB
// times 2^power, and solid when asked.
std::uint64_t packedInfo(unsigned power, bool solid = false, unsigned algorithm = 0)
{
    return algorithm | (solid ? 0x40u : 0u) | 3u << 7 | static_cast<std::uint64_t>(power) << 10;
}

struct Refusal {
    const char* what;
    std::string path;   // a fixture, or a file the test writes
    const char* member; // null: the archive itself is refused
    const char* reason; // the end of lastError()
};

TEST(Rar5ReaderTest, RefusalsSayWhy)
{
    TempDir dir;
    const std::string hello = "hello";
    const std::string wrongHash(32, 'x');
    // Packed data for members refused before their data is read.
    const std::string packed = "xyz";
    const Refusal cases[] = {
        {"encrypted headers", fixture("rar5_encrypted_filenames.rar"), nullptr,
         "rar5_encrypted_filenames.rar: encrypted headers: a password is needed"},
        {"a later volume", fixture("rar5_multiarchive_solid.part02.rar"), nullptr,
         "rar5_multiarchive_solid.part02.rar: volume 2 of a multi-volume archive"},
        {"a member continued in the next volume", fixture("rar5_multiarchive_solid.part01.rar"),
         "elf-Linux-ARMv7-ls", "elf-Linux-ARMv7-ls: split across volumes"},
        {"an encrypted member", fixture("rar5_encrypted.rar"), "b.txt", "b.txt: encrypted member"},
        {"a BLAKE2sp that does not match",
         dir.write("blake.rar", vitrel::test::rar5Archive({RarTestMember("a.txt", hello).withBlake2(wrongHash)})),
         "a.txt", "a.txt: BLAKE2sp mismatch"},
        {"a dictionary of 512 MiB",
         dir.write("dict.rar", vitrel::test::rar5Archive(
                                   {RarTestMember("a.txt", packed).claiming(100).packedWith(packedInfo(12))})),
         "a.txt", "a.txt: dictionary of 512 MiB exceeds the limit of 256 MiB"},
        {"the algorithm of RAR 7",
         dir.write("rar7.rar", vitrel::test::rar5Archive(
                                   {RarTestMember("a.txt", packed).claiming(100).packedWith(packedInfo(0, false, 1))})),
         "a.txt", "a.txt: packed with an unsupported method (RAR 5 algorithm 1, method 3)"},
        {"a solid member with no member before it",
         dir.write("solid.rar", vitrel::test::rar5Archive(
                                    {RarTestMember("a.txt", packed).claiming(100).packedWith(packedInfo(0, true))})),
         "a.txt", "a.txt: damaged compressed data (a solid member without an earlier one)"},
        {"packed data that ends before the member (found by fuzzing)", fixture("rar5-packed-data-ends-early.rar"),
         "test1.bin", "test1.bin: packed data ends before the member does"},
        {"tables that repeat a length before the first (libarchive's test)", fixture("rar5_bad_tables.rar"),
         "bad_tables.txt", "bad_tables.txt: packed data ends before the member does"},
        {"a stream that ends in a loop of empty blocks (libarchive's test)", fixture("rar5_loop_bug.rar"), "a",
         "a: packed data ends before the member does"},
    };
    for (const Refusal& c : cases) {
        std::unique_ptr<RarArchive> archive = openFile(c.path);
        std::string reason;
        if (!c.member) {
            EXPECT_EQ(archive, nullptr) << c.what;
        } else if (!archive) {
            ADD_FAILURE() << c.what << ": " << vitrel::lastError();
            continue;
        } else {
            EXPECT_EQ(md5Of(*archive, c.member).substr(0, 6), "(null)") << c.what;
        }
        reason = vitrel::lastError();
        const std::string expected = c.reason;
        EXPECT_TRUE(reason.size() >= expected.size() &&
                    reason.compare(reason.size() - expected.size(), expected.size(), expected) == 0)
            << c.what << ": " << reason;
    }
}

} // namespace
