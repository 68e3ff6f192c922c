#include "files/ZipSource.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/FileStream.h"
#include "support/LargestAllocation.h"
#include "support/MemorySource.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using vitrel::Data;
using vitrel::ZipSource;
using vitrel::test::ZipMember;
using vitrel::test::ZipWriter;
using vitrel::test::crcOf;
using vitrel::test::deflateRaw;

namespace {

using Contents = std::optional<std::string>;

// The contents of the named member, or nothing when the source returns null. Checks what
// every returned Data promises: it is ok, has no name, and one zero byte follows the contents.
Contents contentsOf(ZipSource& source, const std::string& name)
{
    std::unique_ptr<Data> data(source.getFile(name));
    if (!data)
        return std::nullopt;
    EXPECT_TRUE(data->isOk()) << name;
    EXPECT_TRUE(data->getFileName().empty()) << name;
    const char* bytes = reinterpret_cast<const char*>(data->getPtr());
    EXPECT_EQ(bytes[data->getLength()], '\0') << name;
    return std::string(bytes, static_cast<size_t>(data->getLength()));
}

// The reason the named member is not served; "(served)" when it is.
std::string reasonFor(ZipSource& source, const std::string& name)
{
    vitrel::clearError();
    std::unique_ptr<Data> data(source.getFile(name));
    return data ? "(served)" : vitrel::lastError();
}

// The named member read through a stream in pieces of piece bytes: its contents, or the
// reason of the read that failed ("no stream: REASON" when none opened). Checks that the
// stream states the size it then delivers.
std::string streamed(ZipSource& source, const std::string& name, std::size_t piece)
{
    vitrel::clearError();
    std::unique_ptr<vitrel::FileStream> stream(source.openStream(name));
    if (!stream)
        return std::string("no stream: ") + vitrel::lastError();
    std::string contents;
    std::vector<char> buffer(piece);
    for (;;) {
        const long long got = stream->read(buffer.data(), piece);
        if (got < 0)
            return vitrel::lastError();
        if (got == 0)
            break;
        contents.append(buffer.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(stream->size(), static_cast<long long>(contents.size())) << name;
    return contents;
}

std::vector<std::string> namesOf(const ZipSource& source)
{
    std::vector<std::string> names;
    source.list(names);
    return names;
}

// Text that deflates well but not trivially: words picked by a fixed pseudo-random sequence.
std::string wordsOf(size_t size)
{
    static const char* const words[] = {"texture ", "shader ", "mipmap ", "cube ", "face ",
                                        "normal\n", "alpha ", "pixel ", "vertex ", "glass "};
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 10];
    }
    text.resize(size);
    return text;
}

// Bytes that do not compress.
std::string noiseOf(size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 987654321;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xff);
    }
    return bytes;
}

void patch16(std::string& bytes, size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// The lines the framework prints between startCollecting and stopCollecting, taken through
// its message sink rather than by redirecting standard output, which not every platform's
// streams follow.
std::string collected;

void collect(vitrel::MessageStream, const char* text, void*)
{
    collected += text;
}

void startCollecting()
{
    collected.clear();
    vitrel::setMessageSink(collect, nullptr);
}

std::string stopCollecting()
{
    vitrel::setMessageSink(nullptr, nullptr);
    return collected;
}

void patch32(std::string& bytes, size_t at, std::uint32_t value)
{
    patch16(bytes, at, value & 0xffff);
    patch16(bytes, at + 2, value >> 16);
}

class ZipSourceTest : public testing::Test {
protected:
    // Writes the bytes as an archive file and returns its path.
    std::string write(const std::string& bytes, const std::string& name = "archive.zip")
    {
        return dir.write(name, bytes);
    }

    // Opens a source over the bytes; what it printed goes to printed.
    std::unique_ptr<ZipSource> open(const std::string& bytes)
    {
        std::string path = write(bytes);
        startCollecting();
        std::unique_ptr<ZipSource> source(new ZipSource(path));
        printed = stopCollecting();
        return source;
    }

    vitrel::test::TempDir dir;
    std::string printed;
};

TEST_F(ZipSourceTest, ServesStoredAndDeflatedMembers)
{
    struct Case { const char* name; std::string contents; std::uint16_t method; };
    const Case cases[] = {
        {"stored.txt", "Stored text\n", 0},
        {"deflated.txt", wordsOf(3000), 8},
        {"binary.bin", std::string("\0\xff\x01\0\x80zz", 7), 0},
        {"empty-stored", "", 0},
        {"empty-deflated", "", 8},
        {"large-deflated", wordsOf(1500000), 8},
        {"noise-deflated", noiseOf(300000), 8},
        {"large-stored", noiseOf(200000), 0},
    };
    ZipWriter writer;
    for (const Case& c : cases)
        writer.add(c.name, c.contents, c.method);
    std::unique_ptr<ZipSource> source = open(writer.bytes());
    ASSERT_TRUE(source->isOk());
    for (const Case& c : cases)
        EXPECT_EQ(contentsOf(*source, c.name), c.contents) << c.name;
    EXPECT_EQ(contentsOf(*source, "missing.txt"), std::nullopt);
}

TEST_F(ZipSourceTest, NamesMatchWithoutCaseAndWithEitherSlash)
{
    ZipWriter writer;
    writer.add("Textures/Wall.TGA", "wall");
    writer.add("Old\\Windows\\Name.TXT", "backslashes");
    writer.add("\xC3\x84rger.TXT", "utf-8");
    std::unique_ptr<ZipSource> source = open(writer.bytes());

    struct Case { const char* query; Contents expected; };
    const Case cases[] = {
        {"Textures/Wall.TGA", "wall"},
        {"textures\\wall.tga", "wall"},
        {"TEXTURES/WALL.TGA", "wall"},
        {"tExTuReS\\Wall.tga", "wall"},
        {"old/windows/name.txt", "backslashes"},
        {"OLD\\WINDOWS/NAME.TXT", "backslashes"},
        {"\xC3\x84RGER.txt", "utf-8"},
        {"\xC3\xA4rger.txt", std::nullopt},  // only A to Z are folded
        {"Wall.TGA", std::nullopt},
        {"/Textures/Wall.TGA", std::nullopt},
        {"Textures//Wall.TGA", std::nullopt},
        {"Textures/Wall.TG", std::nullopt},
        {"Textures/Wall.TGA ", std::nullopt},
        {"", std::nullopt},
    };
    // A source's first lookup walks the names, later ones ask the index: both must agree.
    for (const Case& c : cases) {
        std::unique_ptr<ZipSource> fresh = open(writer.bytes());
        EXPECT_EQ(contentsOf(*fresh, c.query), c.expected) << c.query << ", the first lookup";
        EXPECT_EQ(contentsOf(*source, c.query), c.expected) << c.query;
    }
    EXPECT_EQ(namesOf(*source), (std::vector<std::string>{
        "Textures/Wall.TGA", "Old\\Windows\\Name.TXT", "\xC3\x84rger.TXT"}));
}

TEST_F(ZipSourceTest, TheFirstOfMatchingNamesAnswers)
{
    ZipWriter writer;
    writer.add("a.txt", "first a");
    writer.add("A.TXT", "second a");
    writer.add("a.txt", "third a", 8);
    writer.add("dir\\b", "first b");
    writer.add("dir/b", "second b");
    for (int i = 0; i < 40; i++)
        writer.add("other" + std::to_string(i), std::to_string(i));
    std::unique_ptr<ZipSource> source = open(writer.bytes());

    // The first lookup of a source walks the names; the later ones ask the index.
    EXPECT_EQ(contentsOf(*open(writer.bytes()), "DIR/B"), "first b");
    EXPECT_EQ(contentsOf(*source, "a.txt"), "first a");
    EXPECT_EQ(contentsOf(*source, "A.txt"), "first a");
    EXPECT_EQ(contentsOf(*source, "DIR/B"), "first b");
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(contentsOf(*source, "OTHER" + std::to_string(i)), std::to_string(i));
    std::vector<std::string> names = namesOf(*source);
    ASSERT_EQ(names.size(), 45u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"a.txt", "A.TXT", "a.txt", "dir\\b", "dir/b"}));
}

TEST_F(ZipSourceTest, PassesOverExtraFieldsAndComments)
{
    ZipWriter writer;
    writer.prefix = "#!/bin/sh\necho a self-extracting stub\nexit 0\n";
    ZipMember& first = writer.add("first.txt", "one", 8);
    first.centralExtra = std::string(100, 'x');
    first.comment = "a comment on the central header";
    ZipMember& second = writer.add("second.txt", "two");
    second.localExtra = std::string(5000, 'y');  // longer than any guess from the central header
    second.comment = std::string(3000, 'c');
    ZipMember& third = writer.add("third.txt", wordsOf(200000), 8);
    third.localExtra = std::string(70, 'z');
    third.centralExtra = std::string(9, 'w');
    writer.add("fourth.txt", "four");
    std::unique_ptr<ZipSource> source = open(writer.bytes());

    ASSERT_TRUE(source->isOk());
    EXPECT_EQ(namesOf(*source),
              (std::vector<std::string>{"first.txt", "second.txt", "third.txt", "fourth.txt"}));
    EXPECT_EQ(contentsOf(*source, "first.txt"), "one");
    EXPECT_EQ(contentsOf(*source, "second.txt"), "two");
    EXPECT_EQ(contentsOf(*source, "third.txt"), wordsOf(200000));
    EXPECT_EQ(contentsOf(*source, "fourth.txt"), "four");
}

// The end record is searched for backwards from the end of the file, over the last 65,557
// bytes in 1,024-byte windows that step back 1,002 bytes at a time: a record is found when
// its comment and whatever follows it take at most 66,109 bytes. A file without one is no
// ZIP archive.
TEST_F(ZipSourceTest, FindsTheEndRecordWithinTheSearchedTail)
{
    struct Case { size_t commentLength; size_t trailerLength; bool found; };
    const Case cases[] = {
        {0, 0, true}, {1, 0, true}, {21, 0, true}, {22, 0, true}, {23, 0, true},
        {45, 0, true}, {1001, 0, true}, {1002, 0, true}, {1003, 0, true},
        {2004, 0, true}, {65534, 0, true}, {65535, 0, true},
        {0, 100, true}, {65535, 574, true}, {65535, 575, false},
        {0, 66109, true}, {0, 66110, false},
    };
    for (const Case& c : cases) {
        ZipWriter writer;
        writer.add("Member.txt", "member", 8);
        writer.add("Other.txt", "other");
        writer.comment = std::string(c.commentLength, 'c');
        writer.trailer = std::string(c.trailerLength, 't');
        std::unique_ptr<ZipSource> source = open(writer.bytes());
        SCOPED_TRACE(testing::Message() << c.commentLength << " + " << c.trailerLength);
        EXPECT_EQ(source->isOk(), c.found);
        EXPECT_EQ(source->getMembers().size(), c.found ? 2u : 0u);
        EXPECT_EQ(contentsOf(*source, "member.txt"), c.found ? Contents("member") : std::nullopt);
    }
}

TEST_F(ZipSourceTest, FilesWithoutAnEndRecordAreNoArchives)
{
    ZipWriter one;
    one.add("a.txt", "a");
    std::string cutShort = one.bytes();
    cutShort.pop_back();  // the record no longer fits where it starts

    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        {"an empty file", ""},
        {"text", "This is no archive at all, just a line of text.\n"},
        {"a signature without room for its record", std::string(100, 'x') + "PK\x05\x06" + "0123"},
        {"an end record cut short", cutShort},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        std::unique_ptr<ZipSource> source = open(c.bytes);
        EXPECT_FALSE(source->isOk()) << c.what;
        EXPECT_EQ(vitrel::lastError(), dir.path() + "/archive.zip: not a ZIP archive") << c.what;
        EXPECT_TRUE(source->getMembers().empty()) << c.what;
        EXPECT_EQ(printed, "") << c.what;  // announced only once read as an archive
    }
}

TEST_F(ZipSourceTest, ChoosesTheEndRecordWhoseCommentEndsTheFile)
{
    // An archive of no members is its end record alone, which starts the file.
    std::unique_ptr<ZipSource> empty = open(ZipWriter().bytes());
    EXPECT_TRUE(empty->isOk());
    EXPECT_TRUE(empty->getMembers().empty());

    // A file that begins with its end record, whose comment holds the member.
    ZipWriter shifted;
    shifted.add("a.txt", "a").localHeaderOffset = 22;
    std::string body = shifted.bytes();
    std::string record = body.substr(body.size() - 22);
    body.resize(body.size() - 22);
    patch32(record, 16, static_cast<std::uint32_t>(22 + body.find("PK\x01\x02")));
    patch16(record, 20, static_cast<std::uint32_t>(body.size()));
    std::unique_ptr<ZipSource> atTheStart = open(record + body);
    EXPECT_EQ(contentsOf(*atTheStart, "a.txt"), "a");

    // A comment that holds an end record of an archive of its own (an empty one): the record
    // whose comment ends the file is the archive's.
    ZipWriter hiding;
    hiding.add("real.txt", "real");
    hiding.comment = "look: " + ZipWriter().bytes() + " and more";
    std::unique_ptr<ZipSource> hidden = open(hiding.bytes());
    EXPECT_EQ(namesOf(*hidden), std::vector<std::string>{"real.txt"});
    EXPECT_EQ(contentsOf(*hidden, "real.txt"), "real");
}

TEST_F(ZipSourceTest, ReadsLargeDirectoriesWhateverTheirDeclaredSize)
{
    ZipWriter writer;
    writer.add("big.bin", noiseOf(150000));  // puts the directory outside the searched tail
    const int count = 3000;
    for (int i = 0; i < count; i++) {
        ZipMember& member = writer.add("Some/Rather/Long/Directory/Name/File" + std::to_string(i) + ".txt",
                                       "member " + std::to_string(i));
        member.comment = std::string(static_cast<size_t>(i % 50), 'c');
    }
    const std::string bytes = writer.bytes();
    const size_t record = bytes.size() - 22;

    // The declared directory size only decides how much is read at once.
    const std::uint32_t declaredSizes[] = {0, 1, 70000, 0xFFFFFFFFu};
    for (std::uint32_t declared : declaredSizes) {
        std::string patched = bytes;
        patch32(patched, record + 12, declared);
        std::unique_ptr<ZipSource> source = open(patched);
        SCOPED_TRACE(declared);
        ASSERT_TRUE(source->isOk());
        ASSERT_EQ(source->getMembers().size(), static_cast<size_t>(count + 1));
        for (int i = 0; i < count; i += 7) {
            EXPECT_EQ(contentsOf(*source, "some/rather/long/directory/name/file" + std::to_string(i) + ".txt"),
                      "member " + std::to_string(i));
        }
        EXPECT_EQ(contentsOf(*source, "SOME\\RATHER\\LONG\\DIRECTORY\\NAME\\FILE2999.TXT"), "member 2999");
    }
}

TEST_F(ZipSourceTest, DamagedDirectoriesAreBroken)
{
    struct Case { const char* what; std::string bytes; const char* reason; size_t members; };
    std::vector<Case> cases;

    ZipWriter three;
    three.add("one", "1");
    three.add("two", "2");
    three.add("three", "3");
    const std::string good = three.bytes();
    const size_t central = three.centralDirectoryOffset();
    const size_t second = good.find("PK\x01\x02", central + 1);

    std::string damaged = good;
    damaged[second + 3] = 'X';
    cases.push_back({"a damaged second record", damaged,
                     "damaged central directory (record 2: a record without a central header's signature)", 1});

    std::string localInstead = good;
    patch32(localInstead, good.size() - 22 + 16, 0);  // points at the first local header
    cases.push_back({"a directory offset at a local header", localInstead,
                     "damaged central directory (record 1: a record without a central header's signature)", 0});

    std::string pastTheEnd = good;
    patch32(pastTheEnd, good.size() - 22 + 16, 0x7FFFFFF0u);
    cases.push_back({"a directory offset past the end", pastTheEnd,
                     "damaged central directory (it starts past the end of the archive)", 0});

    std::string cut = good.substr(0, second + 10) + good.substr(good.size() - 22);
    patch32(cut, cut.size() - 22 + 16, static_cast<std::uint32_t>(central));
    cases.push_back({"a record cut short by the end record", cut, nullptr, 1});

    ZipWriter longName;
    longName.add(std::string(1023, 'n'), "longest");
    longName.add(std::string(1024, 'n'), "too long");
    longName.add("after", "after");
    cases.push_back({"a name of 1,024 bytes", longName.bytes(),
                     "damaged central directory (record 2: a member name of 1,024 bytes or more)", 1});

    ZipWriter noZip64Record;
    noZip64Record.add("a.txt", "a");
    noZip64Record.zip64End = true;
    std::string noLocator = noZip64Record.bytes();
    noLocator[noLocator.find("PK\x06\x07") + 2] = 'X';
    cases.push_back({"a ZIP64 marker without a locator", noLocator,
                     "damaged central directory (its ZIP64 end record is missing)", 0});

    for (const Case& c : cases) {
        vitrel::clearError();
        std::unique_ptr<ZipSource> source = open(c.bytes);
        EXPECT_EQ(source->isOk(), c.reason == nullptr) << c.what;
        if (c.reason) {
            EXPECT_EQ(vitrel::lastError(), dir.path() + "/archive.zip: " + c.reason) << c.what;
        }
        EXPECT_EQ(source->getMembers().size(), c.members) << c.what;
        EXPECT_EQ(printed, c.reason ? "" : "Added zip source: " + dir.path() + "/archive.zip\n") << c.what;
    }

    std::unique_ptr<ZipSource> source = open(longName.bytes());
    EXPECT_EQ(contentsOf(*source, std::string(1023, 'N')), "longest");
}

// Each case damages the middle one of three members. A member whose declared data reaches
// over the next member's header claims that member's bytes, and the next member is refused as
// overlapping it; the others are served.
TEST_F(ZipSourceTest, MembersThatCannotBeReadIntactYieldNull)
{
    const std::string text = wordsOf(5000);
    const std::string deflated = deflateRaw(text);
    const std::string cutShort = "data cut short";
    const std::string sizeMismatch = "unpacks to a size other than its header says";
    const std::string overlaps = "data overlaps another member's";
    const std::string crc = "CRC-32 mismatch";
    const std::string encrypted = "encrypted member";
    using Change = void (*)(ZipMember&, const std::string& text, const std::string& deflated);
    struct Case { const char* what; std::uint16_t method; Change change; std::string reason; bool claimsNext; };
    const Case cases[] = {
        {"method 12", 12, [](ZipMember& m, const std::string& t, const std::string&) { m.data = t; },
         "unsupported method 12 (bzip2)", false},
        {"method 14", 14, [](ZipMember& m, const std::string& t, const std::string&) { m.data = t; },
         "unsupported method 14 (LZMA)", false},
        {"method 77", 77, [](ZipMember& m, const std::string& t, const std::string&) { m.data = t; },
         "unsupported method 77", false},
        {"a truncated deflate stream", 8,
         [](ZipMember& m, const std::string&, const std::string& d) { m.data = d.substr(0, d.size() / 2); },
         cutShort, false},
        {"a deflate stream missing its last byte", 8,
         [](ZipMember& m, const std::string&, const std::string& d) { m.data = d.substr(0, d.size() - 1); },
         cutShort, false},
        {"damaged deflate data", 8,
         [](ZipMember& m, const std::string&, const std::string&) { m.data = std::string(40, '\xff'); },
         "damaged compressed data", false},
        {"a stream that ends before the declared size", 8,
         [](ZipMember& m, const std::string& t, const std::string&) {
             m.uncompressedSize = static_cast<std::uint32_t>(t.size() + 10);
             m.crc = crcOf(t + std::string(10, '\0'));
         },
         sizeMismatch, false},
        {"a stream longer than the declared size", 8,
         [](ZipMember& m, const std::string& t, const std::string&) {
             m.uncompressedSize = static_cast<std::uint32_t>(t.size() - 1);
             m.crc = crcOf(t.substr(0, t.size() - 1));
         },
         sizeMismatch, false},
        {"a stored CRC mismatch", 0, [](ZipMember& m, const std::string& t, const std::string&) { m.crc = crcOf(t) ^ 1; },
         crc, false},
        {"a deflated CRC mismatch", 8,
         [](ZipMember& m, const std::string& t, const std::string&) { m.crc = crcOf(t) ^ 0x80000000u; }, crc, false},
        {"an encrypted stored member", 0, [](ZipMember& m, const std::string&, const std::string&) { m.flags = 1; },
         encrypted, false},
        {"an encrypted deflated member", 8, [](ZipMember& m, const std::string&, const std::string&) { m.flags = 9; },
         encrypted, false},
        {"a stored member larger than its block", 0,
         [](ZipMember& m, const std::string& t, const std::string&) {
             m.uncompressedSize = 100;
             m.crc = crcOf(t.substr(0, 100));
         },
         sizeMismatch, false},
        {"a ZIP64 marker in both sizes, without a ZIP64 field", 0,
         [](ZipMember& m, const std::string&, const std::string&) {
             m.uncompressedSize = 0xFFFFFFFFu;
             m.compressedSize = 0xFFFFFFFFu;
         },
         "member of 4294967295 bytes exceeds the limit of 2147483646 bytes", true},
        {"a size of 2^31 - 1", 0,
         [](ZipMember& m, const std::string&, const std::string&) {
             m.uncompressedSize = 0x7FFFFFFFu;
             m.compressedSize = 0x7FFFFFFFu;
         },
         "member of 2147483647 bytes exceeds the limit of 2147483646 bytes", true},
        {"a deflated size of 2^31 - 1", 8,
         [](ZipMember& m, const std::string&, const std::string&) { m.uncompressedSize = 0x7FFFFFFFu; },
         "member of 2147483647 bytes exceeds the limit of 2147483646 bytes", false},
        {"more than deflate's limit of 1,032 times", 8,
         [](ZipMember& m, const std::string&, const std::string& d) {
             m.uncompressedSize = static_cast<std::uint32_t>(1032 * d.size() + 1);
         },
         sizeMismatch, false},
        {"deflated, nothing compressed, ten bytes declared", 8,
         [](ZipMember& m, const std::string&, const std::string&) {
             m.data = "";
             m.uncompressedSize = 10;
             m.crc = crcOf(std::string(10, '\0'));
         },
         sizeMismatch, false},
        {"a stored member running past the end of the file", 0,
         [](ZipMember& m, const std::string&, const std::string&) {
             m.compressedSize = 10000000;
             m.uncompressedSize = 10000000;
         },
         cutShort, true},
        {"a deflated member claiming far more than the file holds", 8,
         [](ZipMember& m, const std::string&, const std::string&) {
             m.compressedSize = 3000000;
             m.uncompressedSize = 0x7FFFFFFEu;
         },
         cutShort, true},
        {"a local header past the end of the file", 0,
         [](ZipMember& m, const std::string&, const std::string&) { m.localHeaderOffset = 0x7FFFFFF0u; },
         "damaged local header", false},
        {"a local header offset in the middle of data", 0,
         [](ZipMember& m, const std::string&, const std::string&) { m.localHeaderOffset = 40; }, overlaps, false},
    };
    const std::string archive = dir.path() + "/archive.zip: ";
    for (const Case& c : cases) {
        ZipWriter writer;
        writer.add("before.txt", "served before", 8);
        ZipMember& member = writer.add("member.txt", text, c.method);
        c.change(member, text, deflated);
        writer.add("after.txt", "served after");
        std::unique_ptr<ZipSource> source = open(writer.bytes());
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(source->isOk());
        EXPECT_EQ(reasonFor(*source, "member.txt"), archive + "member.txt: " + c.reason);
        // A stream refuses it too, for the same reason: when it opens, or at the read that
        // finds the fault.
        std::string reason = streamed(*source, "member.txt", 4096);
        if (reason.rfind("no stream: ", 0) == 0)
            reason = reason.substr(11);
        EXPECT_EQ(reason, archive + "member.txt: " + c.reason) << "streamed";
        EXPECT_EQ(contentsOf(*source, "before.txt"), "served before");
        if (c.claimsNext)
            EXPECT_EQ(reasonFor(*source, "after.txt"), archive + "after.txt: " + overlaps);
        else
            EXPECT_EQ(contentsOf(*source, "after.txt"), "served after");
    }
}

// A stream delivers what readMember does, whatever the size of the pieces it is asked for.
TEST_F(ZipSourceTest, StreamsDeliverTheMembersInPiecesOfAnySize)
{
    const std::string text = wordsOf(60000);  // inflates through many of the reader's blocks
    ZipWriter writer;
    writer.add("stored.txt", text, 0);
    writer.add("deflated.txt", text, 8);
    writer.add("empty-stored", "", 0);
    writer.add("empty-deflated", "", 8);
    writer.add("one", "1", 8);
    std::unique_ptr<ZipSource> source = open(writer.bytes());
    ASSERT_TRUE(source->isOk());
    for (const char* name : {"stored.txt", "deflated.txt", "empty-stored", "empty-deflated", "one"}) {
        const Contents whole = contentsOf(*source, name);
        ASSERT_TRUE(whole) << name;
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(1) << 20})
            EXPECT_EQ(streamed(*source, name, piece), *whole) << name << " in pieces of " << piece;
        // Taken whole from a stream not read from, it is what getFile gives; the stream is spent.
        std::unique_ptr<vitrel::FileStream> stream(source->openStream(name));
        ASSERT_TRUE(stream) << name;
        std::unique_ptr<Data> data(stream->readWhole());
        ASSERT_TRUE(data) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getPtr()),
                              static_cast<size_t>(data->getLength())), *whole) << name;
        char byte = 0;
        EXPECT_EQ(stream->read(&byte, 1), -1) << name;
    }
    std::unique_ptr<vitrel::FileStream> begun(source->openStream("stored.txt"));
    char first[10];
    ASSERT_EQ(begun->read(first, sizeof first), 10);
    EXPECT_EQ(begun->readWhole(), nullptr);
    EXPECT_EQ(std::string(vitrel::lastError()), dir.path() + "/archive.zip: stored.txt: the stream was read from already");
    EXPECT_EQ(streamed(*source, "missing", 16), "no stream: ");
}

TEST_F(ZipSourceTest, StoredMembersShorterThanTheirSizeAreRefusedBeforeTheirBlockIsMade)
{
    // A stored member's data is its contents; one that announces more could only be padded
    // out with zeros. Ten bytes that announce 1.5 GB must not cost a block of 1.5 GB, even
    // with the CRC-32 of the padded contents, which anyone can work out.
    const std::string stored = "ten bytes!";
    const std::string padded = stored + std::string((1 << 20) - stored.size(), '\0');
    struct Case { const char* what; std::uint32_t size; std::uint32_t crc; };
    const Case cases[] = {
        {"1.5 GB announced, CRC of the stored bytes", 1500000000u, crcOf(stored)},
        {"1.5 GB announced, CRC of nothing", 1500000000u, 0},
        {"1 MiB announced, CRC of the bytes and the zeros", 1u << 20, crcOf(padded)},
        {"one byte more, CRC of the bytes and one zero", 11, crcOf(stored + std::string(1, '\0'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipWriter writer;
        ZipMember& member = writer.add("member.bin", stored);
        member.uncompressedSize = c.size;
        member.crc = c.crc;
        std::unique_ptr<ZipSource> source = open(writer.bytes());
        ASSERT_TRUE(source->isOk());
        vitrel::test::LargestAllocation watch;
        EXPECT_EQ(contentsOf(*source, "member.bin"), std::nullopt);
        EXPECT_LT(watch.bytes(), 1u << 20);
    }

    // The archive that showed it: 929 bytes, one stored member announcing 1.9 GB.
    std::unique_ptr<ZipSource> archive = open(vitrel::test::readFile(
        std::string(VITREL_TEST_DATA_DIR) + "/zip/stored-member-announcing-2-gigabytes.zip"));
    ASSERT_FALSE(archive->getMembers().empty());
    vitrel::test::LargestAllocation watch;
    for (const vitrel::archive::ArchiveMember& member : archive->getMembers())
        delete archive->getFile(member.name);
    EXPECT_LT(watch.bytes(), 1u << 20);
}

TEST_F(ZipSourceTest, DeflatedMembersLongerThanTheArchiveAreReadOnlyAsFarAsItGoes)
{
    // A deflated member's data is read whole before it is inflated; a compressed size past
    // the archive's end must not cost a block of that size, and the member is still served
    // when its stream ends within the bytes there are.
    const std::string text = wordsOf(5000);
    struct Case { const char* what; std::uint32_t compressedSize; };
    const Case cases[] = {
        {"3 GB announced", 3000000000u},
        {"64 KiB announced, past the end", 1u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipWriter writer;
        ZipMember& member = writer.add("member.txt", text);
        member.method = 8;
        member.compressedSize = c.compressedSize;
        std::unique_ptr<ZipSource> source = open(writer.bytes());
        ASSERT_TRUE(source->isOk());
        vitrel::test::LargestAllocation watch;
        EXPECT_EQ(contentsOf(*source, "member.txt"), text);
        EXPECT_LT(watch.bytes(), 1u << 20);
    }
}

TEST_F(ZipSourceTest, ServesMembersWhoseStreamEndsWithinTheirData)
{
    const std::string text = wordsOf(70000);
    const std::string deflated = deflateRaw(text);
    struct Case { const char* what; std::string data; std::uint32_t compressedSize; bool last; bool afterServed; };
    const Case cases[] = {
        // Bytes after the end of the stream are offered to the inflater, which passes over them.
        {"garbage after the stream", deflated + "trailing garbage", 0, false, true},
        // The stream ends within the file although its declared size runs past the end.
        {"a compressed size past the end of the file", deflated, 50000000, true, false},
        // The declared size reaches over the next member, which is refused as overlapping.
        {"a compressed size of 2^31", deflated, 0x80000000u, false, false},
    };
    for (const Case& c : cases) {
        ZipWriter writer;
        writer.add("first.txt", "first");
        ZipMember& member = writer.add("member.txt", text, 8);
        member.data = c.data;
        if (c.compressedSize)
            member.compressedSize = c.compressedSize;
        if (!c.last)
            writer.add("after.txt", "after");
        std::unique_ptr<ZipSource> source = open(writer.bytes());
        EXPECT_EQ(contentsOf(*source, "member.txt"), text) << c.what;
        EXPECT_EQ(contentsOf(*source, "after.txt"), c.afterServed ? Contents("after") : std::nullopt) << c.what;
    }

    // A deflated member of no compressed bytes and no contents needs no inflating at all.
    ZipWriter writer;
    writer.add("nothing", "", 8).data = "";
    std::unique_ptr<ZipSource> source = open(writer.bytes());
    EXPECT_EQ(contentsOf(*source, "nothing"), "");
}

TEST_F(ZipSourceTest, ReopensTheArchiveForEachExtraction)
{
    ZipWriter writer;
    writer.add("a.txt", "a");
    std::string path = write(writer.bytes());
    startCollecting();
    ZipSource source(path);
    stopCollecting();
    EXPECT_EQ(contentsOf(source, "a.txt"), "a");
    EXPECT_EQ(contentsOf(source, "a.txt"), "a");
    std::remove(path.c_str());
    EXPECT_EQ(contentsOf(source, "a.txt"), std::nullopt);
}

TEST_F(ZipSourceTest, AddZipSourceRegistersSourcesThatOpen)
{
    ZipWriter writer;
    writer.add("ZipSourceTest/Registered/Wall.TGA", "registered wall");
    ZipWriter damaged;
    damaged.add("ZipSourceTest/Damaged.txt", "damaged");
    std::string damagedBytes = damaged.bytes();
    damagedBytes[damaged.centralDirectoryOffset()] = 'X';

    std::string archive = write(writer.bytes(), "Pack.zip");
    std::string broken = write(damagedBytes, "broken.zip");
    std::string text = write("no archive\n", "text.zip");
    write("", "folder.zip/inside");

    struct Case { std::string path; std::string message; std::string reason; };
    const Case cases[] = {
        {archive, "Added zip source: " + archive + "\n", ""},
        {broken, "",
         broken + ": damaged central directory (record 1: a record without a central header's signature)"},
        {text, "", text + ": not a ZIP archive"},
        {dir.path() + "/missing.zip", "", dir.path() + "/missing.zip: cannot be opened"},
        {dir.path() + "/folder.zip", "", dir.path() + "/folder.zip: cannot be opened"},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        startCollecting();
        bool registered = vitrel::addZipSource(c.path.c_str());
        EXPECT_EQ(stopCollecting(), c.message) << c.path;
        EXPECT_EQ(registered, c.reason.empty()) << c.path;
        EXPECT_EQ(vitrel::lastError(), c.reason) << c.path;
    }
    EXPECT_FALSE(vitrel::addZipSource(nullptr));
    EXPECT_FALSE(vitrel::addZipSource(nullptr, 10, "nothing.zip"));

    std::unique_ptr<Data> data(vitrel::getFile("zipsourcetest\\registered\\WALL.tga"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getPtr()), static_cast<size_t>(data->getLength())),
              "registered wall");
    EXPECT_EQ(vitrel::getFile("ZipSourceTest/Damaged.txt"), nullptr);
}

// Archives written by Info-ZIP's zip and Python's zipfile (see tests/data/zip/make-archives.sh).
TEST_F(ZipSourceTest, ReadsArchivesOfRealTools)
{
    const std::string glass = std::string("void main()\n{\n    gl_FragColor = vec4(0.2, 0.4, 0.8, 0.5);\n}\n") +
                              "void main()\n{\n    gl_FragColor = vec4(0.2, 0.4, 0.8, 0.5);\n}\n";
    std::string vertex;
    for (int i = 0; i < 4; i++)
        vertex += "void main()\n{\n    gl_Position = ftransform();\n}\n";
    const std::string wall("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\30\0\377\0\0\0\377\0", 24);
    std::string numbers;
    for (int i = 1; i <= 2000; i++)
        numbers += std::to_string(i) + "\n";

    struct Member { const char* name; Contents contents; };
    struct Case { const char* file; std::vector<std::string> names; std::vector<Member> members; };
    const Case cases[] = {
        {"infozip.zip",
         {"Shaders/Glass.fsh", "Textures/Wall.TGA", "empty.txt"},
         {{"Shaders/Glass.fsh", glass}, {"textures\\WALL.tga", wall}, {"EMPTY.TXT", ""}, {"shaders/", std::nullopt}}},
        {"python.zip",
         {"Shaders/Glass.vsh", "Textures/Caf\xc3\xa9.txt", "Empty.bin"},
         {{"Shaders\\Glass.vsh", vertex}, {"TEXTURES/CAF\xc3\xa9.TXT", "Caf\xc3\xa9 au lait\n"}, {"Empty.bin", ""}}},
        {"infozip-encrypted.zip", {"Shaders/Glass.fsh"}, {{"Shaders/Glass.fsh", std::nullopt}}},
        // zip - -: a ZIP64 end record and locator although every size is small.
        {"zip64-stream.zip", {"-"}, {{"-", "read from standard input\n"}}},
        // zip -fz: sizes in ZIP64 extra fields, the directory offset in the ZIP64 end record.
        {"zip64-forced.zip", {"Shaders/Glass.fsh", "numbers.txt"},
         {{"shaders/glass.fsh", glass}, {"NUMBERS.TXT", numbers}}},
    };
    for (const Case& c : cases) {
        std::string path = std::string(VITREL_TEST_DATA_DIR) + "/zip/" + c.file;
        startCollecting();
        ZipSource source(path);
        EXPECT_EQ(stopCollecting(), "Added zip source: " + path + "\n");
        EXPECT_TRUE(source.isOk()) << c.file;
        EXPECT_EQ(namesOf(source), c.names) << c.file;
        for (const Member& member : c.members)
            EXPECT_EQ(contentsOf(source, member.name), member.contents) << c.file << " " << member.name;
    }
    ZipSource encrypted(std::string(VITREL_TEST_DATA_DIR) + "/zip/infozip-encrypted.zip");
    EXPECT_EQ(reasonFor(encrypted, "shaders/glass.fsh"),
              std::string(VITREL_TEST_DATA_DIR) + "/zip/infozip-encrypted.zip: Shaders/Glass.fsh: encrypted member");
}

// Every fixture, registered from memory, serves what it serves from its file, byte for byte,
// and refuses what it refuses there for the same reason.
TEST_F(ZipSourceTest, ArchivesInMemoryServeWhatTheirFilesServe)
{
    const char* const fixtures[] = {"infozip.zip", "python.zip", "infozip-encrypted.zip", "zip64-stream.zip",
                                    "zip64-forced.zip", "stored-member-announcing-2-gigabytes.zip"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string path = std::string(VITREL_TEST_DATA_DIR) + "/zip/" + fixture;
        const std::string bytes = vitrel::test::readFile(path);
        ASSERT_FALSE(bytes.empty());
        startCollecting();
        ZipSource fromFile(path);
        ZipSource fromMemory(bytes.data(), bytes.size(), path);
        EXPECT_EQ(stopCollecting(),
                  "Added zip source: " + path + "\nAdded zip source: " + path + "\n");
        EXPECT_EQ(fromMemory.isOk(), fromFile.isOk());
        ASSERT_EQ(namesOf(fromMemory), namesOf(fromFile));
        for (const std::string& name : namesOf(fromFile)) {
            EXPECT_EQ(contentsOf(fromMemory, name), contentsOf(fromFile, name)) << name;
            EXPECT_EQ(reasonFor(fromMemory, name), reasonFor(fromFile, name)) << name;
        }
    }

    // Registered from memory, an archive answers the lookup; its block is not copied.
    ZipWriter writer;
    writer.add("ZipSourceTest/InMemory/Sky.TGA", "sky", 8);
    static const std::string block = writer.bytes();
    startCollecting();
    EXPECT_TRUE(vitrel::addZipSource(block.data(), block.size(), "embedded.zip"));
    EXPECT_EQ(stopCollecting(), "Added zip source: embedded.zip\n");
    EXPECT_EQ(vitrel::test::takeBytes(vitrel::getFile("zipsourcetest/inmemory/sky.tga")), "sky");

    const std::string text = "no archive";
    startCollecting();
    EXPECT_FALSE(vitrel::addZipSource(text.data(), text.size(), "text.zip"));
    stopCollecting();
    EXPECT_STREQ(vitrel::lastError(), "text.zip: not a ZIP archive");
}

TEST_F(ZipSourceTest, ReadsZip64EndRecordsAndExtraFields)
{
    ZipWriter writer;
    writer.add("plain.txt", "plain", 8);
    writer.add("sizes-in-zip64.txt", wordsOf(3000), 8).zip64 = true;
    writer.add("stored-in-zip64.bin", noiseOf(500)).zip64 = true;
    ZipMember& huge = writer.add("huge.bin", "x");
    huge.zip64 = true;
    huge.bigSize = 0x100000000ull;  // 4 GiB: beyond what a Data holds
    writer.add("last.txt", "last");
    writer.zip64End = true;
    std::unique_ptr<ZipSource> source = open(writer.bytes());
    ASSERT_TRUE(source->isOk());
    EXPECT_EQ(namesOf(*source), (std::vector<std::string>{"plain.txt", "sizes-in-zip64.txt",
                                                          "stored-in-zip64.bin", "huge.bin", "last.txt"}));
    EXPECT_EQ(contentsOf(*source, "plain.txt"), "plain");
    EXPECT_EQ(contentsOf(*source, "sizes-in-zip64.txt"), wordsOf(3000));
    EXPECT_EQ(contentsOf(*source, "stored-in-zip64.bin"), noiseOf(500));
    EXPECT_EQ(reasonFor(*source, "huge.bin"),
              dir.path() + "/archive.zip: huge.bin: member of 4294967296 bytes exceeds the limit of 2147483646 bytes");
    EXPECT_EQ(contentsOf(*source, "last.txt"), "last");
}

// Central entries that point into one another's data would each unpack the same bytes again:
// twenty names for one stream of 16 MiB would cost 320 MiB of inflating, and a stream of
// 2 GiB 40 GiB.
TEST_F(ZipSourceTest, RefusesMembersWhoseDataOverlapsAnother)
{
    const std::string zeros(16 << 20, '\0');
    const std::uint32_t packedSize = static_cast<std::uint32_t>(deflateRaw(zeros).size());
    ZipWriter bomb;
    bomb.add("bomb/0", zeros, 8);
    for (int i = 1; i < 20; i++) {
        ZipMember& copy = bomb.add("bomb/" + std::to_string(i), "", 0);
        copy.data = "";
        copy.method = 8;
        copy.localHeaderOffset = 0;  // the first member's header and stream
        copy.crc = crcOf(zeros);
        copy.compressedSize = packedSize;
        copy.uncompressedSize = static_cast<std::uint32_t>(zeros.size());
    }
    std::unique_ptr<ZipSource> source = open(bomb.bytes());
    ASSERT_TRUE(source->isOk());
    EXPECT_EQ(contentsOf(*source, "bomb/0"), zeros);
    for (int i = 1; i < 20; i++) {
        EXPECT_EQ(reasonFor(*source, "bomb/" + std::to_string(i)),
                  dir.path() + "/archive.zip: bomb/" + std::to_string(i) + ": data overlaps another member's");
    }

    // A member whose local extra field is longer than the directory lets on has data that runs
    // into the next member's header, which shows only once its local header is read.
    ZipWriter longExtra;
    longExtra.add("first.txt", "first").localExtra = std::string(10, 'e');  // data at 49 to 54
    longExtra.add("second.txt", "second").localHeaderOffset = 40;            // past 30 + 5
    std::unique_ptr<ZipSource> claims = open(longExtra.bytes());
    ASSERT_TRUE(claims->isOk());
    EXPECT_EQ(reasonFor(*claims, "first.txt"), dir.path() + "/archive.zip: first.txt: data overlaps another member's");
}

// getLimits().maxFileBytes bounds what one getFile may allocate; a larger member is refused
// before its block is made.
TEST_F(ZipSourceTest, MembersAboveTheFileLimitAreRefused)
{
    ZipWriter writer;
    writer.add("small.txt", wordsOf(1000), 8);
    writer.add("large.txt", wordsOf(200000), 8);
    writer.add("large.bin", noiseOf(200000));
    std::unique_ptr<ZipSource> source = open(writer.bytes());

    vitrel::setLimits({0, 100000});
    vitrel::test::LargestAllocation watch;
    EXPECT_EQ(contentsOf(*source, "small.txt"), wordsOf(1000));
    for (const char* name : {"large.txt", "large.bin"}) {
        EXPECT_EQ(reasonFor(*source, name),
                  dir.path() + "/archive.zip: " + name + ": member of 200000 bytes exceeds the limit of 100000 bytes");
    }
    EXPECT_LT(watch.bytes(), 100000u);
    vitrel::setLimits({0, 0});
    EXPECT_EQ(contentsOf(*source, "large.txt"), wordsOf(200000));
}

} // namespace

// An archive written with padding as aligning tools leave it (tests/data/zip/make-archives.sh):
// zero bytes between members, zero-filled local extra fields and zero bytes between the
// central directory and the end record. Its directories and its link are not listed, and are
// refused by name with what they are.
TEST_F(ZipSourceTest, PaddingDirectoriesAndLinks)
{
    const std::string path = std::string(VITREL_TEST_DATA_DIR) + "/zip/padded.zip";
    startCollecting();
    ZipSource source(path);
    EXPECT_EQ(stopCollecting(), "Added zip source: " + path + "\n");
    ASSERT_TRUE(source.isOk()) << vitrel::lastError();
    EXPECT_EQ(source.getMembers().size(), 4u);
    EXPECT_EQ(namesOf(source), (std::vector<std::string>{"Shaders/Glass.fsh", "Textures/Wall.TGA"}));
    std::string glass;
    for (int i = 0; i < 4; i++)
        glass += "void main() {}\n";
    EXPECT_EQ(contentsOf(source, "shaders/glass.fsh"), glass);
    EXPECT_EQ(contentsOf(source, "Textures\\Wall.TGA"), "wall");

    struct Case { const char* name; std::string reason; };
    const Case cases[] = {
        {"Empty", "Empty: is a directory"},
        {"empty/", "empty/: is a directory"},
        {"SHADERS", "SHADERS: is a directory"},
        {"textures\\", "textures\\: is a directory"},
        {"textures/link.tga", "Textures/Link.TGA: is a symbolic link"},
    };
    for (const Case& c : cases) {
        vitrel::clearError();
        EXPECT_EQ(contentsOf(source, c.name), std::nullopt) << c.name;
        EXPECT_EQ(vitrel::lastError(), path + ": " + c.reason) << c.name;
        EXPECT_EQ(streamed(source, c.name, 4096), "no stream: " + path + ": " + c.reason) << c.name;
        // A source's first lookup walks the names rather than its index: the same refusals.
        testing::internal::CaptureStdout();
        ZipSource fresh(path);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(streamed(fresh, c.name, 4096), "no stream: " + path + ": " + c.reason) << c.name;
    }
    EXPECT_EQ(streamed(source, "Shaders/Glass.fsh", 5), glass);
    for (const char* absent : {"", "/", "Shaders/Glass", "Texture", "Nothing"}) {
        vitrel::clearError();
        EXPECT_EQ(contentsOf(source, absent), std::nullopt) << absent;
        EXPECT_STREQ(vitrel::lastError(), "") << absent;
    }
}
