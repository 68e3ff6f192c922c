#include "files/rar/RarKit.h"

#include "core/Error.h"

#include "support/Md5.h"
#include "support/Rar4Cases.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using vitrel::RarMember;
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

// The member's bytes, or "(null)" when the kit fails the extraction.
std::string extract(const std::string& archive, const std::string& member)
{
    void* block = reinterpret_cast<void*>(1);
    unsigned int size = 1;
    if (!vitrel::extractRarMember(&block, &size, member.c_str(), archive.c_str(), "")) {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0u);
        return "(null)";
    }
    std::string bytes(static_cast<const char*>(block), size);
    EXPECT_EQ(static_cast<const char*>(block)[size], '\0');
    std::free(block);
    return bytes;
}

} // namespace

// libunarr writes diagnostics to standard error for damaged archives, comments, directories,
// encrypted members and unknown methods; none of that may reach the program's output.
TEST(RarKitTest, PrintsNothingAndKeepsDiagnosticsInItsLog)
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
            RarMember* first = nullptr;
            vitrel::listRarMembers(fixture(c.archive).c_str(), &first);
            vitrel::freeRarMembers(first);
            extract(fixture(c.archive), c.member);
            if (std::string(c.archive) == "rar_invalid1.rar")
                invalidReason = vitrel::lastError();
        }
    }
    EXPECT_EQ(readFile(outputPath), "");
    EXPECT_EQ(stderr, stderrBefore);
    std::string log = vitrel::rarKitDebugLog();
    vitrel::test::Rar4Cases rar4;
    if (!rar4.leaveOut(invalidReason)) {
        EXPECT_NE(log.find("rar_invalid1.rar: test"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("bar.txt"), std::string::npos) << log;
    VITREL_SKIP_LEFT_OUT_RAR4_CASES(rar4);
}

TEST(RarKitTest, ListsAChainOfTheCountedMembers)
{
    RarMember* first = reinterpret_cast<RarMember*>(1);
    EXPECT_EQ(vitrel::listRarMembers(fixture("rar3-subdirs.rar").c_str(), &first), 4);
    std::vector<std::string> names;
    for (const RarMember* member = first; member; member = member->next)
        names.push_back(member->name + ":" + std::to_string(member->size));
    vitrel::freeRarMembers(first);
    EXPECT_EQ(names, (std::vector<std::string>{"sub/dir2/file2.txt:6",
                                               "sub/with space/long fn.txt:8",
                                               "sub/üȵĩöḋè/file.txt:5", "sub/dir1/file1.txt:6"}));

    first = reinterpret_cast<RarMember*>(1);
    EXPECT_EQ(vitrel::listRarMembers(fixture("missing.rar").c_str(), &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(vitrel::listRarMembers(nullptr, &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(vitrel::listRarMembers(fixture("rar.rar").c_str(), nullptr), 0);
    vitrel::freeRarMembers(nullptr);
}

TEST(RarKitTest, ExtractionWithoutItsArgumentsFailsCleanly)
{
    std::string archive = fixture("rar.rar");
    void* block = reinterpret_cast<void*>(1);
    unsigned int size = 1;
    EXPECT_FALSE(vitrel::extractRarMember(&block, &size, nullptr, archive.c_str(), ""));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(vitrel::extractRarMember(&block, &size, "test.txt", nullptr, ""));
    EXPECT_FALSE(vitrel::extractRarMember(nullptr, &size, "test.txt", archive.c_str(), ""));
    EXPECT_FALSE(vitrel::extractRarMember(&block, nullptr, "test.txt", archive.c_str(), ""));
    // Nothing is decrypted, whatever the password.
    EXPECT_FALSE(vitrel::extractRarMember(&block, &size, "foo.txt",
                                          fixture("rar_encryption_data.rar").c_str(), "secret"));
    vitrel::test::Rar4Cases rar4;
    std::string text = extract(archive, "test.txt");
    if (text != "(null)" || !rar4.leaveOut()) {
        EXPECT_EQ(text, "test text document\r\n");
    }
    VITREL_SKIP_LEFT_OUT_RAR4_CASES(rar4);
}

// Calls from several threads at once all succeed, over both libraries and the kit's own
// unpacker, and still print nothing: libunarr's standard error is its own, not the process's.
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
    // Set by a thread whose member this build cannot unpack (the reason is the thread's own).
    std::vector<int> leftOut(failures.size(), 0);
    {
        CapturedOutput capture(outputPath);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < failures.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    std::string bytes = extract(fixture(cases[t].archive), cases[t].member);
                    if (bytes == "(null)" && vitrel::test::needsMissingUnarr(vitrel::lastError()))
                        leftOut[t] = 1;
                    else if (md5Hex(bytes.data(), bytes.size()) != cases[t].md5)
                        ++failures[t];
                    // A member that fails makes libunarr write a diagnostic.
                    extract(fixture("rar15-comment.rar"), "FILE1.TXT");
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
    EXPECT_EQ(readFile(outputPath), "");
    vitrel::test::Rar4Cases rar4;
    for (int left : leftOut)
        rar4.countLeftOut(left);
    VITREL_SKIP_LEFT_OUT_RAR4_CASES(rar4);
}
