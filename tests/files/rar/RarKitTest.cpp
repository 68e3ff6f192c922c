#include "files/rar/RarKit.h"

#include "core/Error.h"

#include "support/Md5.h"
#include "support/RarWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using vitrel::archive::ArchiveLocation;
using vitrel::rar::ExtractedMember;
using vitrel::rar::RarArchive;
using vitrel::test::RarTestMember;
using vitrel::test::md5Hex;
using vitrel::test::readFile;
using vitrel::test::TempDir;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(VITREL_TEST_DATA_DIR) + "/rar/" + name;
}

// Sends whatever is written to file descriptors 1 and 2 into a file while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = dup(1);
        savedErr = dup(2);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        dup2(file, 2);
        close(file);
    }

    ~CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
    }

private:
    int savedOut;
    int savedErr;
};

// Opens the archive file through the kit; null, the reason in lastError(), when it refuses it.
std::unique_ptr<RarArchive> openFile(const std::string& path)
{
    return vitrel::rar::openRarArchive(ArchiveLocation::inFile(path));
}

// The member's bytes, or "(null)" when the kit fails to open the archive or extract it.
std::string extract(const std::string& archive, const std::string& member)
{
    std::unique_ptr<RarArchive> opened = openFile(archive);
    if (!opened)
        return "(null)";
    long at = opened->find(member);
    ExtractedMember out;
    if (at < 0 || !opened->extract(static_cast<std::size_t>(at), out)) {
        EXPECT_EQ(out.bytes(), nullptr);
        return "(null)";
    }
    std::string bytes(reinterpret_cast<const char*>(out.bytes()), out.size());
    EXPECT_EQ(out.bytes()[out.size()], '\0');
    return bytes;
}

// The member's bytes from an archive in memory, or the reason the kit gives.
std::string extractFromMemory(const std::string& archive, const std::string& member)
{
    std::unique_ptr<RarArchive> opened =
        vitrel::rar::openRarArchive(ArchiveLocation::inMemory(archive.data(), archive.size(), "t.rar"));
    if (!opened)
        return vitrel::lastError();
    long at = opened->find(member);
    ExtractedMember out;
    if (at < 0)
        return "(absent)";
    if (!opened->extract(static_cast<std::size_t>(at), out))
        return vitrel::lastError();
    return std::string(reinterpret_cast<const char*>(out.bytes()), out.size());
}

} // namespace

// Damaged archives, comments, directories, encrypted members and unknown methods: the kit
// says why in lastError() and prints nothing.
TEST(RarKitTest, PrintsNothing)
{
    struct Case { const char* archive; const char* member; };
    const Case cases[] = {
        {"rar.rar", "testdir/test.txt"},
        {"rar15-comment.rar", "FILE1.TXT"},
        {"rar202-comment-nopsw.rar", "FILE2.TXT"},
        {"rar_encryption_data.rar", "bar.txt"},
        {"rar_invalid1.rar", "test"},
        {"rar3-solid.rar", "stest2.txt"},
        {"rar3-subdirs.rar", "missing"},
        {"rar5_multiple_files_solid.rar", "test4.bin"},
        {"rar5_stored.rar", "missing"},
        {"README.md", "missing"},
    };
    TempDir dir;
    std::string outputPath = dir.path() + "/output";
    FILE* stderrBefore = stderr;
    std::string invalidReason;  // why rar_invalid1.rar's member was not extracted
    {
        CapturedOutput capture(outputPath);
        for (const Case& c : cases) {
            extract(fixture(c.archive), c.member);
            if (std::string(c.archive) == "rar_invalid1.rar")
                invalidReason = vitrel::lastError();
        }
    }
    EXPECT_EQ(readFile(outputPath), "");
    EXPECT_EQ(stderr, stderrBefore);
    EXPECT_NE(invalidReason, "");
}

TEST(RarKitTest, ListsThePlainFilesOnceInArchiveOrder)
{
    std::unique_ptr<RarArchive> archive = openFile(fixture("rar3-subdirs.rar"));
    ASSERT_NE(archive, nullptr) << vitrel::lastError();
    std::vector<std::string> names;
    for (const vitrel::RarEntry& member : archive->members())
        names.push_back(member.name + ":" + std::to_string(member.size));
    EXPECT_EQ(names, (std::vector<std::string>{"sub/dir2/file2.txt:6",
                                               "sub/with space/long fn.txt:8",
                                               "sub/üȵĩöḋè/file.txt:5", "sub/dir1/file1.txt:6"}));
    EXPECT_EQ(archive->find("SUB\\DIR1/FILE1.TXT"), 3);
    EXPECT_EQ(archive->find("sub/dir3/file1.txt"), -1);
    ExtractedMember out;
    EXPECT_FALSE(archive->extract(4, out));

    EXPECT_EQ(openFile(fixture("missing.rar")), nullptr);
    EXPECT_EQ(vitrel::lastError(), fixture("missing.rar") + ": cannot be opened");
    EXPECT_EQ(openFile(fixture("README.md")), nullptr);
    EXPECT_EQ(vitrel::lastError(), fixture("README.md") + ": not a RAR archive");
}

// Archives that RAR wrote, refused as a whole, each with its reason.
TEST(RarKitTest, RealArchivesRefusedAsAWholeSayWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rar3-vols.part3.rar", "volume 3 of a multi-volume archive"},
        {"rar3-old.r01", "volume 3 of a multi-volume archive"},
        {"rar3-comment-hpsw.rar", "encrypted headers: a password is needed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openFile(fixture(c.first)), nullptr);
        EXPECT_EQ(vitrel::lastError(), fixture(c.first) + ": " + c.second);
    }
}

// What a whole archive or one member is refused for, each with its own reason, and what a
// first volume still serves.
struct RefusalCase {
    const char* name;
    std::vector<RarTestMember> members;
    vitrel::test::Rar4ArchiveShape shape;
    std::size_t cutTo;       // the archive's bytes are cut to this many (0: whole)
    const char* member;
    const char* expected;    // the member's bytes, or the reason
};

const RefusalCase refusalCases[] = {
    {"EncryptedHeaders", {RarTestMember("a.txt", "alpha")}, {0x80, -1}, 0, "a.txt",
     "t.rar: encrypted headers: a password is needed"},
    {"ThirdVolume", {RarTestMember("a.txt", "alpha")}, {0x01, 2}, 0, "a.txt",
     "t.rar: volume 3 of a multi-volume archive"},
    {"LaterVolumeOfAnOldArchiver",
     {RarTestMember("a.txt", "alpha").continuedFromEarlierVolume(), RarTestMember("b.txt", "beta")},
     {0x01, -1}, 0, "b.txt", "t.rar: a later volume of a multi-volume archive"},
    {"FirstVolumeServesWholeMembers", {RarTestMember("a.txt", "alpha")}, {0x0101, 0}, 0, "a.txt",
     "alpha"},
    {"EmptyArchive", {}, {}, 0, "a.txt", "t.rar: holds no member"},
    {"StoredMemberCutShort", {RarTestMember("a.txt", "alpha"), RarTestMember("b.txt", "0123456789")},
     {}, 104, "b.txt", "t.rar: b.txt: data cut short"},
    {"MemberBeforeTheCutIsWhole", {RarTestMember("a.txt", "alpha"), RarTestMember("b.txt", "0123456789")},
     {}, 104, "a.txt", "alpha"},
};

// Names the case in test listings.
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RarKitRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RarKitRefusalTest, SaysWhy)
{
    const RefusalCase& c = GetParam();
    std::string bytes = vitrel::test::rar4Archive(c.members, c.shape);
    if (c.cutTo)
        bytes.resize(c.cutTo);
    EXPECT_EQ(extractFromMemory(bytes, c.member), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RarKitRefusalTest, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Calls from several threads at once all succeed, over every method's unpacker and solid
// streams, and print nothing.
TEST(RarKitTest, CallsFromSeveralThreadsAllSucceed)
{
    struct Case { const char* archive; const char* member; const char* md5; };
    const Case cases[] = {
        {"rar3-solid.rar", "stest2.txt", "2c3dc8055c457947e5a16d46c969ea79"},
        {"rar15-comment.rar", "FILE2.TXT", "c730a428e45de20f498710f191b3a18c"},
        {"rar5_multiple_files_solid.rar", "test3.bin", "47e419033b015612ca7e745e6f901520"},
        {"rar_compress_normal.rar", "testdir/test.txt", "f03f566a28784ddb31d216e6a5056e83"},
    };
    TempDir dir;
    std::string outputPath = dir.path() + "/output";
    std::vector<int> failures(sizeof cases / sizeof cases[0], 0);
    {
        CapturedOutput capture(outputPath);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < failures.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    std::string bytes = extract(fixture(cases[t].archive), cases[t].member);
                    if (md5Hex(bytes.data(), bytes.size()) != cases[t].md5)
                        ++failures[t];
                    extract(fixture("rar_invalid1.rar"), "test");
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
    EXPECT_EQ(readFile(outputPath), "");
}
