// getFile and loadTexture from eight threads at once, once the sources are registered. Run
// under ThreadSanitizer by scripts/test.sh.
#include "files/Data.h"
#include "files/FileLookup.h"
#include "support/Threads.h"
#include "support/TempDir.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

const int threadCount = 8;
const int rounds = 50;

} // namespace

TEST(FileLookupThreadTest, GetFileFromEightThreadsOverADirectorySource)
{
    // The names are this test's own, so that no other test's source answers them.
    vitrel::test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 16; i++) {
        std::string name = "lookup-thread-" + std::to_string(i) + ".txt";
        std::string bytes(100 + i * 37, static_cast<char>('a' + i));
        dir.write(name, bytes);
        files.push_back({name, bytes});
    }
    const std::string png = vitrel::test::readFile(std::string(VITREL_TEST_DATA_DIR) +
                                                   "/png/rgb8.png");
    dir.write("lookup-thread-picture.png", png);
    ASSERT_TRUE(vitrel::addDirectorySource(dir.path().c_str()));

    std::atomic<int> wrong{0};
    vitrel::test::runTogether(threadCount, [&](int t) {
        for (int round = 0; round < rounds; round++) {
            const auto& file = files[(round + t) % files.size()];
            std::unique_ptr<vitrel::Data> data(vitrel::getFile(file.first.c_str()));
            if (!data || !data->isOk() ||
                std::string(reinterpret_cast<const char*>(data->getPtr()),
                            static_cast<size_t>(data->getLength())) != file.second)
                wrong++;
            std::unique_ptr<vitrel::Data> missing(
                vitrel::getFile("lookup-thread-missing.txt"));
            if (missing)
                wrong++;
            if (round % 10 == 0) {
                std::unique_ptr<vitrel::Texture> texture(
                    vitrel::loadTexture("lookup-thread-picture.png"));
                if (!texture || texture->getWidth() != 13)
                    wrong++;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}
