#include "core/Error.h"
#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileLookup.h"
#include "files/ZipSource.h"

#include "support/Threads.h"
#include "support/MemorySource.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vitrel;

namespace {

// Contents of varied sizes that deflate to varied lengths.
std::string contentsOf(int i)
{
    std::string text;
    for (int line = 0; line < i * 37 % 400 + 1; line++)
        text += "member " + std::to_string(i) + " line " + std::to_string(line * i % 97) + "\n";
    return text;
}

// Once the sources are registered, lookups from eight threads at once find every member of a
// ZIP archive (from its file and from memory) and every file of a directory, each thread with
// its own failure reasons.
TEST(FileSourceThreadTest, EightThreadsReadEverySourceAtOnce)
{
    test::TempDir dir;
    std::map<std::string, std::string> expected;
    test::ZipWriter fileZip;
    test::ZipWriter memoryZip;
    for (int i = 0; i < 60; i++) {
        const std::string contents = contentsOf(i);
        const std::uint16_t method = i % 3 == 0 ? 0 : 8;
        const std::string zipName = "ThreadTest/zip/" + std::to_string(i) + ".txt";
        const std::string memoryName = "ThreadTest/memory/" + std::to_string(i) + ".txt";
        const std::string dirName = "ThreadTest/dir/" + std::to_string(i) + ".txt";
        fileZip.add(zipName, contents, method);
        memoryZip.add(memoryName, contents, method);
        dir.write("tree/" + dirName, contents);
        expected[zipName] = expected[memoryName] = expected[dirName] = contents;
    }
    static const std::string memoryBlock = memoryZip.bytes();
    const std::string zipPath = dir.write("threads.zip", fileZip.bytes());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(addZipSource(zipPath.c_str()));
    ASSERT_TRUE(addZipSource(memoryBlock.data(), memoryBlock.size(), "threads-in-memory.zip"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(addDirectorySource((dir.path() + "/tree").c_str()));

    std::atomic<int> wrong{0};
    auto readAll = [&](int thread) {
        for (int round = 0; round < 3; round++) {
            for (const auto& file : expected) {
                if (test::takeBytes(getFile(file.first.c_str())) != file.second)
                    wrong++;
            }
            const std::string missing = "ThreadTest/missing-" + std::to_string(thread);
            if (getFile(missing.c_str()) != nullptr || std::string(lastError()).rfind(missing + ": not found", 0) != 0)
                wrong++;
        }
    };
    test::runTogether(8, readAll);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
