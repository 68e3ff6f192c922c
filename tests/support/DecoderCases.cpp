#include "support/DecoderCases.h"

#include "core/Error.h"
#include "files/Data.h"
#include "support/DataCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace test {

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v & 0xFF);
    return out;
}

std::string le16(int v)
{
    return bytes({v & 0xFF, v >> 8 & 0xFF});
}

std::string le32(long long v)
{
    return bytes({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                  static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 24 & 0xFF)});
}

Decoded decodeWith(TextureLoader& loader, const std::string& file)
{
    std::unique_ptr<Data> copy = dataCopy(file);
    Decoded result;
    clearError();
    result.image.reset(loader.load(*copy));
    result.cursor = copy->seekCur(0);
    result.error = lastError();
    return result;
}

std::vector<int> pixelsOf(const Texture& image)
{
    std::vector<int> out;
    const unsigned char* p = image.getData();
    long long size = static_cast<long long>(image.getWidth()) * image.getHeight() *
                     image.getNumComponents();
    for (long long i = 0; p && i < size; i++)
        out.push_back(p[i]);
    return out;
}

void expectImage(const Decoded& got, const Good& c, const std::string& where)
{
    ASSERT_NE(got.image, nullptr) << where << ": " << got.error;
    EXPECT_EQ(got.image->getWidth(), c.width) << where;
    EXPECT_EQ(got.image->getHeight(), c.height) << where;
    EXPECT_EQ(got.image->getNumComponents(), c.components) << where;
    EXPECT_EQ(pixelsOf(*got.image), c.pixels) << where;
    int consumed = c.consumed < 0 ? static_cast<int>(c.file.size()) : c.consumed;
    EXPECT_EQ(got.cursor, consumed) << where;
    if (c.description) {
        EXPECT_EQ(got.image->getDescription(), c.description) << where;
    }
    EXPECT_EQ(got.error, "") << where;
}

void expectSameResult(const Decoded& got, const Texture* expected, const std::string& where)
{
    ASSERT_EQ(got.image == nullptr, expected == nullptr) << where << ": " << got.error;
    if (expected) {
        EXPECT_EQ(pixelsOf(*got.image), pixelsOf(*expected)) << where;
    }
}

void expectConsumingAgrees(TextureLoader& loader, const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        for (size_t length = 0; length <= file.size(); length++) {
            const std::string cut = file.substr(0, length);
            const std::string where = "cut at " + std::to_string(length) + " of " +
                                      std::to_string(file.size()) + " bytes";
            Decoded copied = decodeWith(loader, cut);

            // An owned block of exactly the bytes, as the lookup hands a file over.
            unsigned char* block = static_cast<unsigned char*>(std::malloc(length + 1));
            ASSERT_NE(block, nullptr);
            std::memcpy(block, cut.data(), length);
            Data owned(block, static_cast<int>(length), true);
            clearError();
            std::unique_ptr<Texture> consumed(loader.loadConsuming(owned));
            const std::string reason = lastError();

            ASSERT_EQ(consumed == nullptr, copied.image == nullptr) << where << ": " << reason;
            if (!consumed) {
                EXPECT_EQ(reason, copied.error) << where;
                continue;
            }
            EXPECT_EQ(consumed->getWidth(), copied.image->getWidth()) << where;
            EXPECT_EQ(consumed->getHeight(), copied.image->getHeight()) << where;
            EXPECT_EQ(consumed->getNumComponents(), copied.image->getNumComponents()) << where;
            EXPECT_EQ(consumed->getFormat(), copied.image->getFormat()) << where;
            EXPECT_EQ(consumed->getDataSize(), copied.image->getDataSize()) << where;
            EXPECT_EQ(consumed->getDescription(), copied.image->getDescription()) << where;
            EXPECT_EQ(pixelsOf(*consumed), pixelsOf(*copied.image)) << where;
            EXPECT_EQ(reason, copied.error) << where;
        }
    }
}

void expectCutsRefused(TextureLoader& loader, const std::vector<Good>& cases)
{
    for (const Good& c : cases) {
        int consumed = c.consumed < 0 ? static_cast<int>(c.file.size()) : c.consumed;
        for (size_t cut = 0; cut < c.file.size(); cut++) {
            std::string where = std::string(c.name) + " cut at " + std::to_string(cut);
            Decoded got = decodeWith(loader, c.file.substr(0, cut));
            if (static_cast<int>(cut) >= consumed) {
                Good shorter = c;
                shorter.file = c.file.substr(0, cut);
                expectImage(got, shorter, where);
            } else {
                EXPECT_EQ(got.image, nullptr) << where;
                EXPECT_NE(got.error, "") << where;
                // Refused headers leave the cursor alone; data that ran out leaves it at the end.
                EXPECT_TRUE(got.cursor == 0 || got.cursor == static_cast<int>(cut)) << where;
            }
        }
    }
}

void expectRefused(TextureLoader& loader, const std::vector<Refused>& cases)
{
    for (const Refused& c : cases) {
        Decoded got = decodeWith(loader, c.file);
        EXPECT_EQ(got.image, nullptr) << c.name;
        EXPECT_EQ(got.error, c.reason) << c.name;
        if (c.cursor >= 0) {
            EXPECT_EQ(got.cursor, c.cursor) << c.name;
        }
    }
}

void expectFixtures(TextureLoader& loader, const std::vector<Fixture>& fixtures, int width,
                    int height)
{
    for (const Fixture& f : fixtures) {
        std::string file = dataFile(f.file);
        std::string expected = dataFile(f.expected);
        ASSERT_FALSE(file.empty()) << f.file;
        Good good{f.file, file, width, height, f.components,
                  std::vector<int>(expected.begin(), expected.end())};
        for (int& v : good.pixels)
            v &= 0xFF;
        Decoded whole = decodeWith(loader, file);
        good.consumed = whole.cursor;
        expectImage(whole, good, f.file);
        for (size_t cut = 0; cut < static_cast<size_t>(whole.cursor); cut++)
            EXPECT_EQ(decodeWith(loader, file.substr(0, cut)).image, nullptr)
                << f.file << " cut at " << cut;
    }
}

std::string dataFile(const std::string& name)
{
    Data file((std::string(VITREL_TEST_DATA_DIR) + "/" + name).c_str());
    if (!file.isOk() || file.getLength() <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(file.getPtrAt(0)),
                       static_cast<size_t>(file.getLength()));
}

} // namespace test
} // namespace vitrel
