#include "files/RarSource.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "support/Threads.h"
#include "support/LargestAllocation.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "support/Md5.h"
#include "support/RarWriter.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

using vitrel::Data;
using vitrel::RarEntry;
using vitrel::RarSource;
using vitrel::test::RarTestMember;
using vitrel::test::md5Hex;
using vitrel::test::rar4Archive;
using vitrel::test::rar5Archive;
using vitrel::test::readFile;
using vitrel::test::TempDir;

namespace {

const char* const emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

std::string fixture(const std::string& name)
{
    return std::string(VITREL_TEST_DATA_DIR) + "/rar/" + name;
}

std::string contentsOf(const Data& data)
{
    return std::string(reinterpret_cast<const char*>(data.getPtr()),
                       static_cast<std::size_t>(data.getLength()));
}

// The member's bytes from a fresh source over the archive, or "(null)" when it yields none.
std::string extract(const std::string& archive, const std::string& member)
{
    RarSource source(archive);
    std::unique_ptr<Data> data(source.getFile(member));
    return data ? contentsOf(*data) : "(null)";
}

std::string flipped(std::string bytes, std::size_t offset)
{
    bytes.at(offset) = static_cast<char>(bytes[offset] ^ 0x01);
    return bytes;
}

std::vector<std::string> namesOf(const RarSource& source)
{
    std::vector<std::string> names;
    for (const RarEntry& entry : source.getMembers())
        names.push_back(entry.name + ":" + std::to_string(entry.size));
    return names;
}

} // namespace

// Every member the fixtures' list gives, each from a fresh source, so that a later member of a
// solid archive is extracted without the earlier ones having been asked for.
TEST(RarSourceTest, ServesEveryMemberOfTheRealArchives)
{
    struct Case { const char* archive; const char* member; int size; const char* md5; };
    const Case cases[] = {
        {"rar.rar", "test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
        {"rar.rar", "testdir/test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
        {"rar_compress_normal.rar", "LibarchiveAddingTest.html", 20111,
         "78943e839b05c89a973845de122285a2"},
        {"rar_compress_normal.rar", "testdir/LibarchiveAddingTest.html", 20111,
         "78943e839b05c89a973845de122285a2"},
        {"rar_compress_normal.rar", "testdir/test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
        {"rar_windows.rar", "test.txt", 16, "22bdcca706d19e6d73da148dc2d65c31"},
        {"rar_windows.rar", "testdir/test.txt", 16, "22bdcca706d19e6d73da148dc2d65c31"},
        {"rar_windows.rar", "testshortcut.lnk", 441, "6d5be1550717cd653aeda9e0773fbe64"},
        {"rar_unicode.rar", "abcdefghijklmnopqrsテスト.txt", 16,
         "45226aa24b72ce0ccc4ff73eefe2e26f"},
        {"rar_unicode.rar", "表だよ/漢字長いファイル名long-filename-in-漢字.txt", 5,
         "7a48b3323b0b04bd61a7c10fdcb10120"},
        {"rar_unicode.rar", "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", 0, emptyMd5},
        {"rar_noeof.rar", "test.txt", 20, "f03f566a28784ddb31d216e6a5056e83"},
        {"rar5_stored.rar", "helloworld.txt", 29, "7a3904e4b0cd0263179b785623c786bd"},
        {"rar5_compressed.rar", "test.bin", 1200, "2e01b70f6711145cfd2e52ed8b844060"},
        {"rar5_multiple_files_solid.rar", "test1.bin", 4096, "b0ee823da852a3d713823eb5d04760bb"},
        {"rar5_multiple_files_solid.rar", "test2.bin", 4096, "dbd7c92b813bf96e9a78e87f18e2b7b9"},
        {"rar5_multiple_files_solid.rar", "test3.bin", 4096, "47e419033b015612ca7e745e6f901520"},
        {"rar5_multiple_files_solid.rar", "test4.bin", 4096, "067610695188b994e2dec3b4543e62e6"},
        {"rar15-comment.rar", "FILE2.TXT", 8, "c730a428e45de20f498710f191b3a18c"},
        {"rar202-comment-nopsw.rar", "FILE1.TXT", 7, "610abb9118043fbe0dc24bdcf8023fdc"},
        {"rar202-comment-nopsw.rar", "FILE2.TXT", 7, "deee49f6be4f9078e25ea6bf38d2fc74"},
        {"rar3-solid.rar", "stest1.txt", 2048, "2c3dc8055c457947e5a16d46c969ea79"},
        {"rar3-solid.rar", "stest2.txt", 2048, "2c3dc8055c457947e5a16d46c969ea79"},
        {"rar3-subdirs.rar", "sub/dir1/file1.txt", 6, "5149d403009a139c7e085405ef762e1a"},
        {"rar3-subdirs.rar", "sub/dir2/file2.txt", 6, "3d709e89c8ce201e3c928eb917989aef"},
        {"rar3-subdirs.rar", "sub/with space/long fn.txt", 8, "9d3bfd4f20eb3602e4e89bf611ba0ffe"},
        {"rar3-subdirs.rar", "sub/üȵĩöḋè/file.txt", 5, "bbe02f946d5455d74616fc9777557c22"},
        {"unicode.rar", "уииоотивл.txt", 2, "b026324c6904b2a9cb4b88d6d61c81d1"},
        {"unicode.rar", "𝐀𝐁𝐁𝐂.txt", 2, "b026324c6904b2a9cb4b88d6d61c81d1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.member);
        RarSource source(fixture(c.archive));
        ASSERT_TRUE(source.isOk());
        std::unique_ptr<Data> data(source.getFile(c.member));
        ASSERT_NE(data, nullptr) << vitrel::lastError();
        ASSERT_TRUE(data->isOk());
        ASSERT_EQ(data->getLength(), c.size);
        EXPECT_EQ(md5Hex(data->getPtr(), static_cast<std::size_t>(c.size)), c.md5);
        EXPECT_EQ(data->getPtr()[c.size], 0) << "a zero byte follows the contents";
        EXPECT_EQ(data->getFileName(), "");
    }
    EXPECT_EQ(extract(fixture("rar.rar"), "test.txt"), "test text document\r\n");
}

// The list holds the plain files in archive order: no directories, no links (rar.rar's testlink
// and rar_unicode.rar's ファイル are symbolic links), and names that are UTF-8 as stored.
TEST(RarSourceTest, ListsThePlainFilesInArchiveOrder)
{
    struct Case { const char* archive; std::vector<std::string> members; };
    const Case cases[] = {
        {"rar.rar", {"test.txt:20", "testdir/test.txt:20"}},
        {"rar_windows.rar", {"testdir/test.txt:16", "test.txt:16", "testshortcut.lnk:441"}},
        {"rar_unicode.rar",
         {"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt:0",
          "表だよ/漢字長いファイル名long-filename-in-漢字.txt:5",
          "abcdefghijklmnopqrsテスト.txt:16"}},
        {"unicode.rar", {"уииоотивл.txt:2", "𝐀𝐁𝐁𝐂.txt:2"}},
        {"rar3-subdirs.rar",
         {"sub/dir2/file2.txt:6", "sub/with space/long fn.txt:8", "sub/üȵĩöḋè/file.txt:5",
          "sub/dir1/file1.txt:6"}},
        {"rar15-comment.rar", {"FILE1.TXT:7", "FILE2.TXT:8"}},
        {"Rar15.rar", {"EXE/TEST.EXE:45056", "JPG/TEST.JPG:40372", "TECT.TXT:15498"}},
        {"Rar2.rar", {"exe/test.exe:45056", "jpg/test.jpg:40372", "тест.txt:15498"}},
        {"rar_encryption_data.rar", {"foo.txt:16", "bar.txt:16"}},
        {"rar_invalid1.rar", {"test:3"}},
        {"rar5_multiple_files_solid.rar",
         {"test1.bin:4096", "test2.bin:4096", "test3.bin:4096", "test4.bin:4096"}},
        {"rar5_stored.rar", {"helloworld.txt:29"}},
    };
    for (const Case& c : cases) {
        RarSource source(fixture(c.archive));
        EXPECT_TRUE(source.isOk()) << c.archive;
        EXPECT_EQ(namesOf(source), c.members) << c.archive;
    }
}

TEST(RarSourceTest, MatchesNamesInAnyCaseWithEitherSeparator)
{
    TempDir dir;
    std::string crafted5 = dir.write("crafted5.rar", rar5Archive({RarTestMember("Dir/Hello.txt", "hello")}));
    struct Case { std::string archive; const char* asked; const char* expected; };
    const Case cases[] = {
        // rar_windows.rar was made on Windows and stores its separators as backslashes.
        {fixture("rar_windows.rar"), "testdir/test.txt", "22bdcca706d19e6d73da148dc2d65c31"},
        {fixture("rar_windows.rar"), "TESTDIR\\TEST.TXT", "22bdcca706d19e6d73da148dc2d65c31"},
        {fixture("rar_windows.rar"), "TestDir/Test.Txt", "22bdcca706d19e6d73da148dc2d65c31"},
        {fixture("rar3-subdirs.rar"), "SUB\\WITH SPACE\\LONG FN.TXT",
         "9d3bfd4f20eb3602e4e89bf611ba0ffe"},
        {fixture("rar3-subdirs.rar"), "Sub/üȵĩöḋè\\FILE.txt", "bbe02f946d5455d74616fc9777557c22"},
        {fixture("rar5_stored.rar"), "HELLOWORLD.TXT", "7a3904e4b0cd0263179b785623c786bd"},
        {fixture("rar5_multiple_files_solid.rar"), "TEST3.BIN", "47e419033b015612ca7e745e6f901520"},
        {crafted5, "dir\\hello.TXT", "5d41402abc4b2a76b9719d911017c592"},
        // Only the ASCII letters are folded.
        {fixture("rar3-subdirs.rar"), "sub/ÜȵĩÖḋÈ/file.txt", nullptr},
        // Names that are not members: partial, padded, directories and links.
        {fixture("rar_windows.rar"), "test.tx", nullptr},
        {fixture("rar_windows.rar"), "/test.txt", nullptr},
        {fixture("rar_windows.rar"), "test.txt ", nullptr},
        {fixture("rar_windows.rar"), "", nullptr},
        {fixture("rar_windows.rar"), "testdir", nullptr},
        {fixture("rar_windows.rar"), "testdir/", nullptr},
        {fixture("rar.rar"), "testlink", nullptr},
        {fixture("rar.rar"), "testemptydir", nullptr},
        {fixture("rar_unicode.rar"), "表だよ/ファイル", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " asked for " + c.asked);
        RarSource source(c.archive);
        std::unique_ptr<Data> data(source.getFile(c.asked));
        if (!c.expected) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(md5Hex(data->getPtr(), static_cast<std::size_t>(data->getLength())), c.expected);
    }
}

TEST(RarSourceTest, ArchivesWithoutMembersAreRefused)
{
    TempDir dir;
    dir.write("a-directory/file", "x");
    struct Case { const char* what; std::string path; };
    const Case cases[] = {
        {"a missing file", dir.path() + "/missing.rar"},
        {"a directory", dir.path() + "/a-directory"},
        {"an empty file", dir.write("empty.rar", "")},
        {"a text file", dir.write("text.rar", "not an archive at all\n")},
        {"the RAR 4 signature alone", dir.write("sig4.rar", std::string("Rar!\x1A\x07\x00", 7))},
        {"the RAR 5 signature alone",
         dir.write("sig5.rar", std::string("Rar!\x1A\x07\x01\x00", 8))},
        {"a cut signature", dir.write("cut.rar", "Rar!\x1A")},
        {"the format before RAR 1.5", dir.write("old.rar", std::string("RE~^\0\0\0\0\0\0", 10))},
        {"a RAR 4 archive holding nothing", dir.write("none4.rar", rar4Archive({}))},
        {"a RAR 5 archive holding nothing", dir.write("none5.rar", rar5Archive({}))},
        {"a RAR 4 archive of a directory and a link",
         dir.write("dirs4.rar", rar4Archive({RarTestMember("d", "").asDirectory(),
                                             RarTestMember("l", "target").asLink()}))},
        {"a RAR 5 archive of a directory and a link",
         dir.write("dirs5.rar", rar5Archive({RarTestMember("d", "").asDirectory(),
                                             RarTestMember("l", "target").asLink()}))},
        {"a RAR 5 archive whose only member has no name",
         dir.write("noname5.rar", rar5Archive({RarTestMember("", "hello")}))},
        {"a RAR 5 archive whose only file header is damaged",
         dir.write("bad5.rar", flipped(rar5Archive({RarTestMember("a.txt", "hello")}), 8 + 8 + 6))},
    };
    for (const Case& c : cases) {
        RarSource source(c.path);
        EXPECT_FALSE(source.isOk()) << c.what;
        EXPECT_TRUE(source.getMembers().empty()) << c.what;
        EXPECT_FALSE(vitrel::addRarSource(c.path.c_str())) << c.what;
    }
    EXPECT_FALSE(vitrel::addRarSource(nullptr));
}

TEST(RarSourceTest, APipeIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    std::string fifo = vitrel::test::makePipe(dir.path(), "pack.rar");
    ASSERT_FALSE(fifo.empty());
    EXPECT_FALSE(vitrel::addRarSource(fifo.c_str()));
}

TEST(RarSourceTest, AnAbsentNameLetsTheLookupGoOnToTheNextSource)
{
    TempDir dir;
    dir.write("rar-source-test-only-in-dir.txt", "from the directory");
    std::string archive = dir.write(
        "pack.rar", rar4Archive({RarTestMember("rar-source-test-pack/Wall.TGA", "from the archive")}));
    ASSERT_TRUE(vitrel::addRarSource(archive.c_str()));
    ASSERT_TRUE(vitrel::addDirectorySource(dir.path().c_str()));

    std::unique_ptr<Data> fromArchive(vitrel::getFile("RAR-SOURCE-TEST-PACK\\wall.tga"));
    ASSERT_NE(fromArchive, nullptr);
    EXPECT_EQ(contentsOf(*fromArchive), "from the archive");
    std::unique_ptr<Data> fromDirectory(vitrel::getFile("rar-source-test-only-in-dir.txt"));
    ASSERT_NE(fromDirectory, nullptr);
    EXPECT_EQ(contentsOf(*fromDirectory), "from the directory");
    EXPECT_EQ(vitrel::getFile("rar-source-test-in-neither.txt"), nullptr);
    // The archive did not claim the name, so the reason says where the lookup looked.
    const std::string reason = vitrel::lastError();
    EXPECT_EQ(reason.rfind("rar-source-test-in-neither.txt: not found (looked in ", 0), 0u) << reason;
    EXPECT_NE(reason.find(", " + archive + ", "), std::string::npos) << reason;
}

// A source lists its members as the archive stores them and names itself as it was given.
TEST(RarSourceTest, ListsItsMembersAndNamesItself)
{
    std::string bytes = readFile(fixture("rar_windows.rar"));
    RarSource fromFile(fixture("rar_windows.rar"));
    RarSource fromMemory(bytes.data(), bytes.size(), "embedded.rar");
    const std::vector<std::string> expected = {"testdir/test.txt", "test.txt", "testshortcut.lnk"};
    for (const RarSource* source : {&fromFile, &fromMemory}) {
        std::vector<std::string> names = {"already there"};
        source->list(names);
        names.erase(names.begin());
        EXPECT_EQ(names, expected);
    }
    EXPECT_EQ(fromFile.getName(), fixture("rar_windows.rar"));
    EXPECT_EQ(fromMemory.getName(), "embedded.rar");

    std::vector<std::string> none;
    RarSource(fixture("missing.rar")).list(none);
    EXPECT_TRUE(none.empty());
}

// Members that are listed but cannot be had whole and intact yield null, while the archive's
// other members still serve.
TEST(RarSourceTest, MembersThatCannotBeExtractedYieldNull)
{
    TempDir dir;
    // Stored and flagged as encrypted, with a CRC-32 that matches the stored bytes: only the
    // flag tells that these bytes are not the member's contents.
    std::string encrypted4 = dir.write(
        "enc4.rar", rar4Archive({RarTestMember("secret.txt", "0123456789abcdef").flaggedEncrypted(),
                                 RarTestMember("plain.txt", "plain")}));
    std::string encrypted5 = dir.write(
        "enc5.rar", rar5Archive({RarTestMember("secret.txt", "0123456789abcdef").flaggedEncrypted(),
                                 RarTestMember("plain.txt", "plain")}));
    // Headers that promise more bytes than the data holds, or another CRC-32.
    std::string short4 = dir.write("short4.rar", rar4Archive({RarTestMember("a.txt", "hello").claiming(100),
                                                              RarTestMember("plain.txt", "plain")}));
    std::string short5 = dir.write("short5.rar", rar5Archive({RarTestMember("a.txt", "hello").claiming(100),
                                                              RarTestMember("plain.txt", "plain")}));
    std::string crc4 = dir.write("crc4.rar", rar4Archive({RarTestMember("a.txt", "hello").withCrc(1),
                                                          RarTestMember("plain.txt", "plain")}));
    std::string crc5 = dir.write("crc5.rar", rar5Archive({RarTestMember("a.txt", "hello").withCrc(1),
                                                          RarTestMember("plain.txt", "plain")}));
    std::string emptyCrc5 = dir.write("emptycrc5.rar", rar5Archive({RarTestMember("a.txt", "").withCrc(1),
                                                                    RarTestMember("plain.txt", "plain")}));
    std::string emptyCrc4 = dir.write("emptycrc4.rar", rar4Archive({RarTestMember("a.txt", "").withCrc(1),
                                                                    RarTestMember("plain.txt", "plain")}));

    const std::string plainMd5 = md5Hex("plain", 5);

    struct Case {
        const char* what;
        std::string archive;
        const char* failing;
        const char* serving;     // another member of the same archive that serves, if any
        std::string servingMd5;
    };
    const Case cases[] = {
        {"encrypted data, RAR 2.9", fixture("rar_encryption_data.rar"), "foo.txt", nullptr, ""},
        {"encrypted data, RAR 2.9, second member", fixture("rar_encryption_data.rar"), "bar.txt",
         nullptr, ""},
        {"flagged encrypted, RAR 4", encrypted4, "secret.txt", "plain.txt", plainMd5},
        {"encryption record, RAR 5", encrypted5, "secret.txt", "plain.txt", plainMd5},
        {"data cut short, RAR 4", short4, "a.txt", "plain.txt", plainMd5},
        {"data cut short, RAR 5", short5, "a.txt", "plain.txt", plainMd5},
        {"CRC-32 mismatch, RAR 4", crc4, "a.txt", "plain.txt", plainMd5},
        {"CRC-32 mismatch, RAR 5 stored", crc5, "a.txt", "plain.txt", plainMd5},
        {"CRC-32 mismatch on an empty member, RAR 4", emptyCrc4, "a.txt", "plain.txt", plainMd5},
        {"CRC-32 mismatch on an empty member, RAR 5", emptyCrc5, "a.txt", "plain.txt", plainMd5},
        {"a truncated archive", fixture("rar_invalid1.rar"), "test", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RarSource source(c.archive);
        ASSERT_TRUE(source.isOk());
        EXPECT_EQ(std::unique_ptr<Data>(source.getFile(c.failing)), nullptr);
        if (c.serving) {
            std::unique_ptr<Data> data(source.getFile(c.serving));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(md5Hex(data->getPtr(), static_cast<std::size_t>(data->getLength())),
                      c.servingMd5);
        }
    }
}

TEST(RarSourceTest, FlippedBytesInRealArchivesYieldNull)
{
    struct Case { const char* archive; std::size_t offset; std::vector<const char*> members; };
    const Case cases[] = {
        {"rar.rar", 0x4A, {"test.txt"}},                      // stored data, RAR 2.9
        {"rar5_stored.rar", 0x50, {"helloworld.txt"}},        // stored data, RAR 5
        {"rar5_compressed.rar", 200, {"test.bin"}},           // packed data, RAR 5
        {"rar3-solid.rar", 100, {"stest1.txt", "stest2.txt"}}, // the first of a solid pair
        {"rar_compress_normal.rar", 3000, {"LibarchiveAddingTest.html"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string damaged = dir.write(c.archive, flipped(readFile(fixture(c.archive)), c.offset));
        for (const char* member : c.members)
            EXPECT_EQ(extract(damaged, member), "(null)") << c.archive << " " << member;
    }
}

// A RAR 5 header whose CRC-32 does not match ends the list; the members before it still serve.
TEST(RarSourceTest, ADamagedRar5HeaderEndsTheList)
{
    std::string bytes = readFile(fixture("rar5_multiple_files_solid.rar"));
    std::size_t name = bytes.find("test3.bin");
    ASSERT_NE(name, std::string::npos);
    TempDir dir;
    std::string path = dir.write("damaged.rar", flipped(bytes, name + 4));
    RarSource source(path);
    EXPECT_EQ(namesOf(source), (std::vector<std::string>{"test1.bin:4096", "test2.bin:4096"}));
    std::unique_ptr<Data> data(source.getFile("test2.bin"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(md5Hex(data->getPtr(), 4096), "dbd7c92b813bf96e9a78e87f18e2b7b9");
}

// A RAR 4 header whose CRC does not match ends the list; the members before it still serve.
TEST(RarSourceTest, ADamagedRar4HeaderEndsTheList)
{
    std::string bytes = readFile(fixture("rar3-subdirs.rar"));
    std::size_t name = bytes.find("file1.txt");
    ASSERT_NE(name, std::string::npos);
    TempDir dir;
    std::string path = dir.write("damaged.rar", flipped(bytes, name + 4));
    RarSource source(path);
    EXPECT_EQ(namesOf(source), (std::vector<std::string>{"sub/dir2/file2.txt:6",
                                                         "sub/with space/long fn.txt:8",
                                                         "sub/üȵĩöḋè/file.txt:5"}));
    EXPECT_EQ(extract(path, "sub/dir2/file2.txt"), "file2\n");
}

// A RAR 5 member whose packed data decodes to fewer bytes than its header states (an input
// found by fuzzing, on which libarchive 3.6.2 asked malloc for nearly 2^64 bytes): the unpacker
// stops at the end of the data and the member is refused with the reason.
TEST(RarSourceTest, PackedRar5DataThatEndsEarlyYieldsNull)
{
    RarSource source(std::string(VITREL_TEST_DATA_DIR) + "/rar/rar5-packed-data-ends-early.rar");
    EXPECT_EQ(namesOf(source), std::vector<std::string>{"test1.bin:4096"});
    EXPECT_EQ(std::unique_ptr<Data>(source.getFile("test1.bin")), nullptr);
    EXPECT_NE(std::string(vitrel::lastError()).find("test1.bin: packed data ends before the member does"),
              std::string::npos)
        << vitrel::lastError();
}

// Whatever part of an archive survives, a member is either served whole and intact or not at
// all: every cut of each archive, and every single flipped byte of the small stored ones.
TEST(RarSourceTest, DamagedArchivesServeIntactMembersOrNothing)
{
    struct Case { const char* archive; bool flipEveryByte; };
    const Case cases[] = {
        {"rar.rar", true},
        {"rar5_stored.rar", true},
        {"rar_windows.rar", false},
        {"rar202-comment-nopsw.rar", false},
        {"rar15-comment.rar", true},
        {"rar3-solid.rar", false},
        {"rar5_compressed.rar", false},
        {"rar5_multiple_files_solid.rar", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        RarSource original(fixture(c.archive));
        std::vector<std::pair<std::string, std::string>> members;
        for (const RarEntry& entry : original.getMembers())
            members.emplace_back(entry.name, extract(fixture(c.archive), entry.name));
        std::string bytes = readFile(fixture(c.archive));

        std::vector<std::string> damaged;
        for (std::size_t length = 0; length < bytes.size(); ++length)
            damaged.push_back(bytes.substr(0, length));
        if (c.flipEveryByte) {
            for (std::size_t offset = 0; offset < bytes.size(); ++offset)
                damaged.push_back(flipped(bytes, offset));
        }
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            std::string path = dir.write("damaged.rar", damaged[i]);
            RarSource source(path);
            for (const auto& member : members) {
                std::unique_ptr<Data> data(source.getFile(member.first));
                if (data) {
                    ASSERT_EQ(contentsOf(*data), member.second)
                        << c.archive << " case " << i << " " << member.first;
                }
            }
        }
    }
}

// A member whose size does not fit a Data with one zero byte after it is neither listed nor
// extracted; the largest size that fits is listed (its data, cut short here, still fails).
TEST(RarSourceTest, MembersAboveTwoGigabytesLessTwoAreRefused)
{
    struct Case { std::uint64_t statedSize; bool listed; };
    const Case cases[] = {
        {2147483646u, true},
        {2147483647u, false},
        {4294967295u, false},
        {4294967296u + 5, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (int format = 4; format <= 5; ++format) {
            SCOPED_TRACE("RAR " + std::to_string(format) + " size " + std::to_string(c.statedSize));
            std::vector<RarTestMember> members = {RarTestMember("big.bin", "tiny").claiming(c.statedSize),
                                                  RarTestMember("small.bin", "small")};
            std::string path = dir.write("big.rar", format == 4 ? rar4Archive(members)
                                                                : rar5Archive(members));
            RarSource source(path);
            std::vector<std::string> expected = {"small.bin:5"};
            if (c.listed)
                expected.insert(expected.begin(), "big.bin:" + std::to_string(c.statedSize));
            EXPECT_EQ(namesOf(source), expected);
            EXPECT_EQ(std::unique_ptr<Data>(source.getFile("big.bin")), nullptr);
            EXPECT_EQ(extract(path, "small.bin"), "small");
        }
    }
}

TEST(RarSourceTest, TheFirstOfTwoMatchingMembersAnswersAndEmptyMembersAreOk)
{
    std::vector<RarTestMember> members = {RarTestMember("Twice.TXT", "first"),
                                          RarTestMember("twice.txt", "second"),
                                          RarTestMember("empty.txt", "")};
    TempDir dir;
    for (const std::string& path : {dir.write("twice4.rar", rar4Archive(members)),
                                    dir.write("twice5.rar", rar5Archive(members))}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(extract(path, "twice.txt"), "first");
        EXPECT_EQ(extract(path, "TWICE.TXT"), "first");
        RarSource source(path);
        std::unique_ptr<Data> empty(source.getFile("empty.txt"));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isOk());
        EXPECT_EQ(empty->getLength(), 0);
        EXPECT_TRUE(empty->atEnd());
    }
}

// RAR 5 names are UTF-8 and are read as they are: no locale of the process or of the calling
// thread is changed.
TEST(RarSourceTest, NonAsciiRar5NamesLeaveTheLocalesAsTheyWere)
{
    TempDir dir;
    std::string path = dir.write("names5.rar", rar5Archive({RarTestMember("表だよ/Ünïcode.txt", "unicode")}));
    std::string processLocale = std::setlocale(LC_ALL, nullptr);

    EXPECT_TRUE(vitrel::test::threadUsesGlobalLocale());
    RarSource source(path);
    EXPECT_EQ(namesOf(source), std::vector<std::string>{"表だよ/Ünïcode.txt:7"});
    EXPECT_EQ(extract(path, "表だよ\\ünïCODE.txt"), "(null)");
    EXPECT_EQ(extract(path, "表だよ\\Ünïcode.TXT"), "unicode");
    EXPECT_TRUE(vitrel::test::threadUsesGlobalLocale());

    // A thread that runs under a locale of its own gets that one back.
    {
        vitrel::test::OwnThreadLocale own;
        EXPECT_EQ(extract(path, "表だよ/Ünïcode.txt"), "unicode");
        EXPECT_TRUE(own.isCurrent());
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

namespace {

std::uint32_t crcOf(const Data& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, data.getPtr(), static_cast<uInt>(data.getLength())));
}

} // namespace

// Members packed with the RAR 1.5 method are unpacked by the kit itself; each one's CRC-32 is
// that of its header.
TEST(RarSourceTest, UnpacksTheRar15Method)
{
    struct Case { const char* archive; const char* member; int size; std::uint32_t crc; };
    const Case cases[] = {
        {"Rar15.rar", "EXE/TEST.EXE", 45056, 0xcfb109c8},
        {"Rar15.rar", "JPG\\TEST.JPG", 40372, 0x088814e3},
        {"Rar15.rar", "tect.txt", 15498, 0x9bd160fa},
        {"rar15-comment.rar", "FILE1.TXT", 7, 0xe27f07a9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.member);
        RarSource source(fixture(c.archive));
        std::unique_ptr<Data> data(source.getFile(c.member));
        ASSERT_NE(data, nullptr) << vitrel::lastError();
        EXPECT_EQ(data->getLength(), c.size);
        EXPECT_EQ(crcOf(*data), c.crc);
    }
}

// A damaged RAR 1.5 stream fails with a reason, whatever is damaged: flipped bits anywhere in
// a member's packed data, or data cut short.
TEST(RarSourceTest, ADamagedRar15StreamFailsWithAReason)
{
    std::string bytes = readFile(fixture("Rar15.rar"));
    const std::size_t textData = 57610 + 40; // TECT.TXT's header, then its 2,815 packed bytes
    TempDir dir;
    std::vector<std::string> damaged;
    for (std::size_t offset = textData; offset < textData + 2815; offset += 97)
        damaged.push_back(flipped(bytes, offset));
    damaged.push_back(bytes.substr(0, textData + 1000));
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        RarSource source(damaged[i].data(), damaged[i].size(), "pack.rar");
        ASSERT_TRUE(source.isOk());
        vitrel::clearError();
        EXPECT_EQ(std::unique_ptr<Data>(source.getFile("TECT.TXT")), nullptr);
        std::string reason = vitrel::lastError();
        if (i + 1 == damaged.size()) {
            EXPECT_EQ(reason, "pack.rar: TECT.TXT: data cut short");
        } else {
            EXPECT_TRUE(reason == "pack.rar: TECT.TXT: CRC-32 mismatch" ||
                        reason == "pack.rar: TECT.TXT: damaged compressed data")
                << reason;
        }
        std::unique_ptr<Data> other(source.getFile("EXE/TEST.EXE"));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(crcOf(*other), 0xcfb109c8u);
    }
}

// Returns a RAR 4 archive of one member whose header names the format version and method
// given (its data stays as stored), with the header's CRC made to match.
std::string withMethod(std::string archive, unsigned char version, unsigned char method)
{
    const std::size_t header = 7 + 13; // after the signature and the main header
    archive.at(header + 24) = static_cast<char>(version);
    archive.at(header + 25) = static_cast<char>(method);
    std::size_t size = static_cast<unsigned char>(archive[header + 5]) |
                       (static_cast<unsigned char>(archive[header + 6]) << 8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(archive.data() + header + 2),
                      static_cast<uInt>(size - 2));
    archive[header] = static_cast<char>(crc & 0xFF);
    archive[header + 1] = static_cast<char>((crc >> 8) & 0xFF);
    return archive;
}

// Every failure leaves a reason naming the archive and, where there is one, the member.
TEST(RarSourceTest, FailuresSayWhy)
{
    TempDir dir;
    std::string crc4 = dir.write("crc4.rar", rar4Archive({RarTestMember("a.txt", "hello").withCrc(1)}));
    std::string crc5 = dir.write("crc5.rar", rar5Archive({RarTestMember("a.txt", "hello").withCrc(1)}));
    std::string enc4 = dir.write("enc4.rar", rar4Archive({RarTestMember("a.txt", "hello").flaggedEncrypted()}));
    std::string enc5 = dir.write("enc5.rar", rar5Archive({RarTestMember("a.txt", "hello").flaggedEncrypted()}));
    std::string text = dir.write("text.rar", "not an archive at all\n");
    std::string none = dir.write("none.rar", rar4Archive({}));
    std::string rar4 = rar4Archive({RarTestMember("a.txt", "hello")});
    std::string version50 = dir.write("v50.rar", withMethod(rar4, 50, 0x33));
    std::string damaged15 = dir.write("d15.rar", withMethod(rar4, 15, 0x33));
    struct Case { std::string archive; const char* member; std::string reason; };
    const Case cases[] = {
        {crc4, "a.txt", crc4 + ": a.txt: CRC-32 mismatch"},
        {crc5, "A.TXT", crc5 + ": a.txt: CRC-32 mismatch"},
        {enc4, "a.txt", enc4 + ": a.txt: encrypted member"},
        {enc5, "a.txt", enc5 + ": a.txt: encrypted member"},
        {fixture("rar_encryption_data.rar"), "foo.txt",
         fixture("rar_encryption_data.rar") + ": foo.txt: encrypted member"},
        // A name the archive does not hold leaves the reason to the lookup.
        {crc4, "b.txt", ""},
        {version50, "a.txt", version50 + ": a.txt: packed with an unsupported method (RAR format version 5.0)"},
        // Stored bytes read as a 1.5 stream give five other bytes.
        {damaged15, "a.txt", damaged15 + ": a.txt: CRC-32 mismatch"},
        {fixture("rar_invalid1.rar"), "test", fixture("rar_invalid1.rar") + ": test: data cut short"},
        {text, nullptr, text + ": not a RAR archive"},
        {none, nullptr, none + ": holds no member"},
        {dir.path() + "/missing.rar", nullptr, dir.path() + "/missing.rar: cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        vitrel::clearError();
        RarSource source(c.archive);
        if (c.member) {
            ASSERT_TRUE(source.isOk()) << vitrel::lastError();
            EXPECT_EQ(std::unique_ptr<Data>(source.getFile(c.member)), nullptr);
        } else {
            EXPECT_FALSE(source.isOk());
        }
        EXPECT_EQ(vitrel::lastError(), c.reason);
    }
}

// An archive held in memory serves the same members, byte for byte, as the same archive read
// from its file.
TEST(RarSourceTest, AnArchiveInMemoryServesWhatItsFileServes)
{
    const char* archives[] = {"rar.rar", "rar_compress_normal.rar", "rar_windows.rar",
                              "rar_unicode.rar", "rar_noeof.rar", "rar_encryption_data.rar",
                              "rar_invalid1.rar", "rar5_stored.rar", "rar5_compressed.rar",
                              "rar5_multiple_files_solid.rar", "rar15-comment.rar",
                              "rar202-comment-nopsw.rar", "rar3-solid.rar", "rar3-subdirs.rar",
                              "unicode.rar", "Rar15.rar", "Rar2.rar"};
    for (const char* archive : archives) {
        SCOPED_TRACE(archive);
        std::string bytes = readFile(fixture(archive));
        RarSource fromFile(fixture(archive));
        RarSource fromMemory(bytes.data(), bytes.size(), archive);
        ASSERT_TRUE(fromMemory.isOk());
        EXPECT_EQ(namesOf(fromMemory), namesOf(fromFile));
        for (const RarEntry& entry : fromFile.getMembers()) {
            std::unique_ptr<Data> a(fromFile.getFile(entry.name));
            std::unique_ptr<Data> b(fromMemory.getFile(entry.name));
            ASSERT_EQ(a == nullptr, b == nullptr) << entry.name;
            if (a) {
                EXPECT_EQ(contentsOf(*a), contentsOf(*b)) << entry.name;
            }
        }
    }
    std::string bytes = readFile(fixture("rar.rar"));
    static const std::string kept = bytes; // a registered block stays valid for the process
    EXPECT_TRUE(vitrel::addRarSource(kept.data(), kept.size(), "rar-source-test-memory.rar"));
    EXPECT_FALSE(vitrel::addRarSource(nullptr, 10, "null.rar"));
    EXPECT_FALSE(vitrel::addRarSource("not an archive", 14, "text.rar"));
}

// Eight threads extract from one source at once, over every method's unpacker and a solid
// stream the kit keeps, and every result is whole.
TEST(RarSourceTest, EightThreadsExtractFromOneSourceAtOnce)
{
    struct Case { const char* archive; const char* member; std::uint32_t crc; };
    const Case cases[] = {
        {"Rar15.rar", "TECT.TXT", 0x9bd160fa},
        {"Rar2.rar", "exe/test.exe", 0xcfb109c8},
        {"rar5_multiple_files_solid.rar", "test3.bin", 0},
        {"rar3-solid.rar", "stest2.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        RarSource source(fixture(c.archive));
        std::unique_ptr<Data> reference(source.getFile(c.member));
        ASSERT_NE(reference, nullptr);
        std::string expected = contentsOf(*reference);
        std::vector<int> failures(8, 0);
        vitrel::test::runTogether(8, [&](int t) {
            for (int round = 0; round < 4; ++round) {
                std::unique_ptr<Data> data(source.getFile(c.member));
                if (!data || contentsOf(*data) != expected)
                    ++failures[t];
            }
        });
        EXPECT_EQ(failures, std::vector<int>(8, 0));
    }
}

// A 125-byte archive of libarchive's tests, whose packed stream declares a filter over about a
// gigabyte, for a member of 4 bytes: the member is refused without allocating for it.
TEST(RarSourceTest, AStreamCannotAllocateBeyondTheMembersSize)
{
    RarSource source(fixture("rar_unbound_staticdata.rar"));
    ASSERT_TRUE(source.isOk());
    vitrel::test::LargestAllocation largest;
    EXPECT_EQ(std::unique_ptr<Data>(source.getFile("poc_b76.txt")), nullptr);
    EXPECT_LT(largest.bytes(), 64u << 20);
}

// Returns the RAR 4 archive with its first file header stating the unpacked size given, the
// header's CRC made to match.
std::string withStatedSize(std::string archive, std::uint32_t statedSize)
{
    const std::size_t header = 7 + 13; // after the signature and the main header
    for (int k = 0; k < 4; ++k)
        archive.at(header + 11 + k) = static_cast<char>((statedSize >> (8 * k)) & 0xFF);
    std::size_t size = static_cast<unsigned char>(archive[header + 5]) |
                       (static_cast<unsigned char>(archive[header + 6]) << 8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(archive.data() + header + 2),
                      static_cast<uInt>(size - 2));
    archive[header] = static_cast<char>(crc & 0xFF);
    archive[header + 1] = static_cast<char>((crc >> 8) & 0xFF);
    return archive;
}

// A packed member of 20,111 bytes (the 2.9 method) whose header states another size: one byte
// (a stream that would run on far past its member once made a reader spin for minutes), or
// nearly 2 GiB (the data ends long before). Each fails at once, with a reason, allocating no
// more than the member's real bytes call for.
TEST(RarSourceTest, AStatedSizeOtherThanTheStreamsFailsAtOnce)
{
    const std::string archive = readFile(fixture("rar_compress_normal.rar"));
    struct Case { std::uint32_t stated; const char* reason; };
    const Case cases[] = {
        {1, "pack.rar: LibarchiveAddingTest.html: CRC-32 mismatch"},
        {0x7FFFFFFE, "pack.rar: LibarchiveAddingTest.html: damaged packed data (the member ends early)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        const std::string changed = withStatedSize(archive, c.stated);
        RarSource source(changed.data(), changed.size(), "pack.rar");
        ASSERT_TRUE(source.isOk()) << vitrel::lastError();
        vitrel::test::LargestAllocation largest;
        EXPECT_EQ(std::unique_ptr<Data>(source.getFile("LibarchiveAddingTest.html")), nullptr);
        EXPECT_LT(largest.bytes(), 64u << 20);
        EXPECT_EQ(vitrel::lastError(), std::string(c.reason));
    }
}

// A member larger than the limit a program set for one getFile is refused before it is
// unpacked, whatever its method.
TEST(RarSourceTest, MembersAboveTheFileLimitAreRefused)
{
    vitrel::Limits saved = vitrel::getLimits();
    vitrel::setLimits({saved.maxImagePixels, 20000});
    RarSource source(fixture("Rar15.rar"));
    vitrel::clearError();
    EXPECT_EQ(std::unique_ptr<Data>(source.getFile("EXE/TEST.EXE")), nullptr);
    EXPECT_EQ(std::string(vitrel::lastError()),
              fixture("Rar15.rar") + ": EXE/TEST.EXE: member of 45056 bytes exceeds the limit of 20000 bytes");
    EXPECT_NE(std::unique_ptr<Data>(source.getFile("TECT.TXT")), nullptr);
    RarSource rar5(fixture("rar5_multiple_files_solid.rar"));
    vitrel::setLimits({saved.maxImagePixels, 4000});
    EXPECT_EQ(std::unique_ptr<Data>(rar5.getFile("test1.bin")), nullptr);
    vitrel::setLimits(saved);
    EXPECT_NE(std::unique_ptr<Data>(rar5.getFile("test1.bin")), nullptr);
}
