// Runs the vitrel-image tool as a child process on files made here and checks its output
// files, standard output, standard error and exit status.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include "core/Messages.h"
#include "core/Version.h"
#include "files/DirectorySource.h"
#include "files/RarSource.h"
#include "files/ZipSource.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#ifdef VITREL_IMAGE_TOOL_PATH

using vitrel::test::ChildOptions;
using vitrel::test::ChildResult;
using vitrel::test::TempDir;
using vitrel::test::readFile;
using vitrel::test::runChild;

namespace {

const char* const usageLine =
    "usage: vitrel-image info|convert|raw|cat|ls [--dir DIR|--zip FILE|--rar FILE|--format FMT]..."
    " [NAME...] [OUT]; vitrel-image --help tells more\n";

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

// Joins arguments with spaces, for the trace of a case.
std::string joined(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args)
        line += arg + " ";
    return line;
}

// Tells whether every line of text matches the pattern of the same place: exactly, or, for a
// pattern ending in "*", from its start.
bool linesMatch(const std::string& text, const std::vector<std::string>& patterns)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != patterns.size())
        return false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& pattern = patterns[i];
        bool open = !pattern.empty() && pattern.back() == '*';
        std::string fixed = open ? pattern.substr(0, pattern.size() - 1) : pattern;
        if (open ? lines[i].compare(0, fixed.size(), fixed) != 0 : lines[i] != fixed)
            return false;
    }
    return true;
}

// info's output with what the decoders say about each image, "(TGA, ...)" at the end of a
// loaded image's line, taken off: for tests about the rest of the line.
std::string withoutDescriptions(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        size_t open = line.rfind(" (");
        if (line.find(", format 0x") != std::string::npos && open != std::string::npos &&
            !line.empty() && line.back() == ')')
            line.erase(open);
        kept += line + (end < text.size() ? "\n" : "");
        start = end + 1;
    }
    return kept;
}

// An uncompressed true-colour TGA of 24 or 32 bits whose pixel bytes (blue, green, red and
// alpha) are stored as given; topFirst sets the top-left origin bit.
std::string tgaFile(int width, int height, int bits, bool topFirst, const std::string& pixels)
{
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = static_cast<char>(width & 0xFF);
    header[13] = static_cast<char>(width >> 8);
    header[14] = static_cast<char>(height & 0xFF);
    header[15] = static_cast<char>(height >> 8);
    header[16] = static_cast<char>(bits);
    header[17] = static_cast<char>((bits == 32 ? 8 : 0) | (topFirst ? 0x20 : 0));
    return header + pixels;
}

// A DDS file: the header for width x height with the given pixel-format flags (0x1 alpha,
// 0x4 compressed), fourCC, linear size and mipmap count, then the data as given.
std::string ddsFile(int width, int height, unsigned flags, const char* fourCC, unsigned linearSize,
                    unsigned mipmaps, const std::string& data)
{
    std::string file = "DDS ";
    file.resize(128, '\0');
    auto put = [&file](size_t offset, unsigned value) {
        for (int i = 0; i < 4; i++)
            file[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000);
    put(12, static_cast<unsigned>(height));
    put(16, static_cast<unsigned>(width));
    put(20, linearSize);
    put(28, mipmaps);
    put(76, 32);
    put(80, flags);
    if (fourCC)
        file.replace(84, 4, fourCC);
    put(108, 0x1000);
    return file + data;
}

// A PNG file read back: its channel count and its rows, the top row first.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string pixels;
};

Picture readPng(const std::string& path)
{
    Picture picture;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, &pixels[0], 0, nullptr))
        return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    picture.pixels = pixels;
    return picture;
}

// Writes an 8-bit PNG of 1, 3 or 4 channels from rows given top row first.
bool writePng(const std::string& path, int width, int height, int channels,
              const std::string& pixels)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 1 ? PNG_FORMAT_GRAY
                 : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Each test works in a temporary directory that is also the tool's working directory.
class VitrelImageTest : public testing::Test {
protected:
    // Runs the tool with the arguments in the test's directory.
    ChildResult run(const std::vector<std::string>& args) const
    {
        return run(args, ChildOptions());
    }

    // Runs the tool with the arguments, input given on its standard input.
    ChildResult runWithInput(const std::vector<std::string>& args, const std::string& input) const
    {
        ChildOptions options;
        options.feedInput = true;
        options.input = input;
        return run(args, options);
    }

    std::string at(const std::string& name) const { return work.path() + "/" + name; }

    TempDir work;

private:
    ChildResult run(const std::vector<std::string>& args, ChildOptions options) const
    {
        std::vector<std::string> argv{VITREL_IMAGE_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        options.workingDirectory = work.path();
        return runChild(argv, options);
    }
};

} // namespace

// A wrong command line gives status 2, its reason and the usage line on standard error,
// and touches nothing.
TEST_F(VitrelImageTest, WrongCommandLines)
{
    work.write("a.txt", "a");
    work.write("a.tga", "");
    work.write("b/a.tga", "");
    work.write("dir/keep", "");
    struct Case { std::vector<std::string> args; std::string reason; };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "a.txt"}, "unknown command 'frobnicate'"},
        {{"--dir", ".", "cat", "a.txt", "out"}, "unknown command '--dir'"},
        {{"info"}, "info needs at least one NAME"},
        {{"info", "--dir", "."}, "info needs at least one NAME"},
        {{"cat", "a.txt"}, "cat needs NAME and OUT"},
        {{"cat", "a.txt", "out", "more"}, "cat needs NAME and OUT"},
        {{"raw"}, "raw needs NAME and OUT"},
        {{"raw", "a.tga", "out", "dir"}, "raw needs NAME and OUT"},
        {{"convert", "a.tga"}, "convert needs NAME and OUT"},
        {{"convert", "a.tga", "out.bmp"}, "OUT must end in .png or .tga, or --format must say png or tga"},
        {{"convert", "a.tga", "out"}, "OUT must end in .png or .tga, or --format must say png or tga"},
        {{"convert", "--format", "dds", "a.tga", "out"},
         "OUT must end in .png or .tga, or --format must say png or tga"},
        {{"convert", "a.tga", "a.txt", "out"}, "convert of several NAMEs needs DIR to be a directory"},
        {{"convert", "a.tga", "b/a.tga", "dir"}, "a.tga and b/a.tga would be written to the same file"},
        {{"convert", "--format", "tga", "-", "dir"}, "- cannot be converted into a directory"},
        {{"ls"}, "ls needs a source (--dir, --zip or --rar)"},
        {{"ls", "--dir", ".", "a.txt"}, "ls takes no NAME"},
        {{"info", "-"}, "- as NAME needs --format to say what standard input holds"},
        {{"info", "--format", "tga", "-", "a.tga", "-"}, "- can stand for standard input once"},
        {{"cat", "--dir"}, "--dir needs an argument"},
        {{"info", "--dir", ".", "--zip"}, "--zip needs an argument"},
        {{"raw", "--rar"}, "--rar needs an argument"},
        {{"info", "--format"}, "--format needs an argument"},
        {{"cat", "--bogus", "a.txt", "out"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vitrel-image: " + c.reason + "\n" + usageLine);
        EXPECT_FALSE(exists(at("out")));
        EXPECT_FALSE(exists(at("dir/a.png")));
    }
}

// --help prints the whole help on standard output wherever it stands among the options, and
// names every command, option and exit status; --version prints the version.
TEST_F(VitrelImageTest, HelpAndVersion)
{
    ChildResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"info ", "convert ", "raw ", "cat ", "ls ", "--dir DIR", "--zip FILE",
                             "--rar FILE", "--format FMT", "--  ", "-h, --help", "--version",
                             "NAME of -", "OUT of -", "Exit status", "  0  ", "  1  ", "  2  "}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"info", "--help"}, {"convert", "--dir", ".", "-h", "a.tga"}}) {
        SCOPED_TRACE(joined(args));
        ChildResult again = run(args);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, help.out);
        EXPECT_EQ(again.err, "");
    }

    ChildResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("vitrel-image ") + VITREL_VERSION_STRING + "\n");
    EXPECT_EQ(version.err, "");
}

// cat copies the bytes of the file the lookup finds, unchanged, to a file or to standard
// output.
TEST_F(VitrelImageTest, CatCopiesTheFoundFile)
{
    const std::string bytes("\x00\xff\r\n\x1a" "end", 8);
    work.write("data/binary.bin", bytes);
    work.write("data/empty.bin", "");

    struct Case { std::string name; std::string expected; };
    const Case cases[] = {
        {"data/binary.bin", bytes},
        {"data\\binary.bin", bytes},
        {at("data/binary.bin"), bytes},
        {"data/empty.bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(std::filesystem::u8path(at("out.bin")));
        ChildResult result = run({"cat", c.name, "out.bin"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(exists(at("out.bin")));
        EXPECT_EQ(readFile(at("out.bin")), c.expected);

        ChildResult piped = run({"cat", c.name, "-"});
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(piped.out == c.expected);
        EXPECT_EQ(piped.err, "");
    }
}

// Directories are asked in the order given, after the working directory.
TEST_F(VitrelImageTest, CatFollowsTheLookupOrder)
{
    work.write("shared.txt", "working directory");
    work.write("first/shared.txt", "first");
    work.write("first/one.txt", "first one");
    work.write("second/one.txt", "second one");
    work.write("second/sub/two.txt", "second two");
    work.write("second/--dashed", "dashed");

    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        {{"cat", "--dir", "first", "--dir", "second", "shared.txt", "out"}, "working directory"},
        {{"cat", "--dir", "first", "--dir", "second", "one.txt", "out"}, "first one"},
        {{"cat", "--dir", "second", "--dir", "first", "one.txt", "out"}, "second one"},
        {{"cat", "--dir", "first", "--dir", "second", "sub\\two.txt", "out"}, "second two"},
        {{"cat", "--dir", at("second") + "/", "sub/two.txt", "out"}, "second two"},
        {{"cat", "--dir", "missing", "--dir", "second", "one.txt", "out"}, "second one"},
        {{"cat", "--dir", "second", "--", "--dashed", "out"}, "dashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(at("out")), c.expected);
    }
}

// Names that cannot be found or loaded, and outputs that cannot be written, give status 1.
// A name that fails says "vitrel-image: NAME: cannot load: REASON" with the framework's
// reason (without the name it begins with) on standard error, for info as for the other
// commands, so that standard output holds results alone; the framework's own lines go to
// standard error too. A write failure names the system's reason. Lines ending in "*" are
// matched from their start, where the reason is the framework's or the system's to word.
TEST_F(VitrelImageTest, FailuresGiveStatusOne)
{
    work.write("a.txt", "text");
    work.write("empty.tga", "");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const Case cases[] = {
        {{"cat", "missing.txt", "out"}, {}, {"vitrel-image: missing.txt: not found*"}},
        {{"cat", "--dir", "nowhere", "missing.txt", "out"}, {},
         {"vitrel-image: missing.txt: not found*"}},
        {{"cat", "a.txt", "no-such-dir/out"}, {},
         {"vitrel-image: cannot write no-such-dir/out: " + std::string(std::strerror(ENOENT))}},
        {{"cat", "a.txt", "."}, {}, {"vitrel-image: cannot write .: *"}},
        {{"info", "missing.tga", "noext", "a.txt"}, {},
         {"Cannot load \"missing.tga\"", "vitrel-image: missing.tga: cannot load: *",
          "vitrel-image: noext: cannot load: the name has no extension to choose a decoder by",
          "No loader for a.txt !!!",
          "vitrel-image: a.txt: cannot load: no decoder is registered for \"txt\""}},
        {{"info", "empty.tga"}, {},
         {"Cannot load \"empty.tga\"", "vitrel-image: empty.tga: cannot load: the file is empty"}},
        {{"raw", "missing.tga", "out"}, {},
         {"Cannot load \"missing.tga\"", "vitrel-image: missing.tga: cannot load: *"}},
        {{"convert", "a.txt", "out.png"}, {},
         {"No loader for a.txt !!!",
          "vitrel-image: a.txt: cannot load: no decoder is registered for \"txt\""}},
        {{"convert", "noext", "out.tga"}, {},
         {"vitrel-image: noext: cannot load: the name has no extension to choose a decoder by"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(linesMatch(result.out, c.out)) << result.out;
        EXPECT_TRUE(linesMatch(result.err, c.err)) << result.err;
        EXPECT_FALSE(exists(at("out")));
        EXPECT_FALSE(exists(at("out.png")));
        EXPECT_FALSE(exists(at("out.tga")));
    }
}

// A 3 x 2 picture, its top row (1 2 3)(4 5 6)(7 8 9) over (a b c)(d e f)(g h i), as the
// red, green, blue bytes a viewer shows.
const std::string topRow = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
const std::string bottomRow = "abcdefghi";

// The same row in the TGA file's blue, green, red order.
std::string bgr(const std::string& rgb)
{
    std::string swapped = rgb;
    for (size_t i = 0; i + 2 < swapped.size(); i += 3)
        std::swap(swapped[i], swapped[i + 2]);
    return swapped;
}

// The picture stored bottom row first and top row first reads, converts and dumps the same.
TEST_F(VitrelImageTest, ImagesAreShownConvertedAndDumped)
{
    const std::string bottomFirst = tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow));
    work.write("up.tga", bottomFirst);
    work.write("images/down.tga", tgaFile(3, 2, 24, true, bgr(topRow) + bgr(bottomRow)));

    for (const std::string name : {"up.tga", "down.tga"}) {
        SCOPED_TRACE(name);
        ChildResult info = run({"info", "--dir", "images", name});
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(withoutDescriptions(info.out), name + ": 3x2, 3 components, format 0x1907\n");
        EXPECT_EQ(info.err, "");

        // raw: the image's own rows, row 0 (the bottom one) first.
        ASSERT_EQ(run({"raw", "--dir", "images", name, "raw.bin"}).status, 0);
        EXPECT_EQ(readFile(at("raw.bin")), bottomRow + topRow);

        ASSERT_EQ(run({"convert", "--dir", "images", name, "out.PNG"}).status, 0);
        Picture png = readPng(at("out.PNG"));
        EXPECT_EQ(png.width, 3);
        EXPECT_EQ(png.height, 2);
        EXPECT_EQ(png.channels, 3);
        EXPECT_EQ(png.pixels, topRow + bottomRow);

        // An uncompressed bottom-first TGA is what the converter writes, byte for byte.
        ASSERT_EQ(run({"convert", "--dir", "images", name, "out.tga"}).status, 0);
        EXPECT_EQ(readFile(at("out.tga")), bottomFirst);
    }
}

TEST_F(VitrelImageTest, AlphaIsKept)
{
    // 1 x 2, top pixel (1 2 3 alpha 4), bottom pixel (5 6 7 alpha 8), stored bottom first.
    const std::string file = tgaFile(1, 2, 32, false, "\x07\x06\x05\x08\x03\x02\x01\x04");
    work.write("alpha.tga", file);

    ChildResult info = run({"info", "alpha.tga"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(withoutDescriptions(info.out), "alpha.tga: 1x2, 4 components, format 0x1908\n");

    ASSERT_EQ(run({"raw", "alpha.tga", "raw.bin"}).status, 0);
    EXPECT_EQ(readFile(at("raw.bin")), "\x05\x06\x07\x08\x01\x02\x03\x04");

    ASSERT_EQ(run({"convert", "alpha.tga", "out.png"}).status, 0);
    Picture png = readPng(at("out.png"));
    EXPECT_EQ(png.channels, 4);
    EXPECT_EQ(png.pixels, "\x01\x02\x03\x04\x05\x06\x07\x08");

    ASSERT_EQ(run({"convert", "alpha.tga", "out.tga"}).status, 0);
    EXPECT_EQ(readFile(at("out.tga")), file);
}

// An image without pixels is refused, with the decoder's reason.
TEST_F(VitrelImageTest, ImageWithoutPixels)
{
    work.write("none.tga", tgaFile(0, 2, 24, false, ""));

    ChildResult info = run({"info", "none.tga"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    EXPECT_NE(info.err.find("vitrel-image: none.tga: cannot load: TGA: image of 0 x 2 has no pixels\n"),
              std::string::npos)
        << info.err;

    ChildResult convert = run({"convert", "none.tga", "out.png"});
    EXPECT_EQ(convert.status, 1);
    EXPECT_FALSE(exists(at("out.png")));
}

TEST_F(VitrelImageTest, InfoReportsEveryNameAndFailsForAny)
{
    work.write("a.tga", tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow)));
    ChildResult info = run({"info", "a.tga", "missing.tga", "a.tga"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(withoutDescriptions(info.out),
              "a.tga: 3x2, 3 components, format 0x1907\na.tga: 3x2, 3 components, format 0x1907\n");
    EXPECT_TRUE(linesMatch(info.err, {"Cannot load \"missing.tga\"",
                                      "vitrel-image: missing.tga: cannot load: *"}))
        << info.err;

    const std::string missingDirectory = std::strerror(ENOENT);
    ChildResult convert = run({"convert", "a.tga", "no-such-dir/out.png"});
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.err, "vitrel-image: cannot write no-such-dir/out.png: " + missingDirectory + "\n");
    ChildResult raw = run({"raw", "a.tga", "no-such-dir/out"});
    EXPECT_EQ(raw.status, 1);
    EXPECT_EQ(raw.err, "vitrel-image: cannot write no-such-dir/out: " + missingDirectory + "\n");
}

// DDS images keep the file's row order, top row first, so they convert without turning.
TEST_F(VitrelImageTest, DdsRowsKeepTheFileOrder)
{
    // 3 x 2 without alpha: rows of 9 bytes padded to 12, top row first.
    const std::string pad(3, '\0');
    work.write("plain.dds", ddsFile(3, 2, 0, nullptr, 0, 1, bgr(topRow) + pad + bgr(bottomRow) + pad));

    // What the decoder found follows the line in parentheses.
    ChildResult info = run({"info", "plain.dds"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "plain.dds: 3x2, 3 components, format 0x1907 (DDS, 24-bit BGR)\n");

    ASSERT_EQ(run({"raw", "plain.dds", "raw.bin"}).status, 0);
    EXPECT_EQ(readFile(at("raw.bin")), topRow + bottomRow);

    ASSERT_EQ(run({"convert", "plain.dds", "out.png"}).status, 0);
    EXPECT_EQ(readPng(at("out.png")).pixels, topRow + bottomRow);
    ASSERT_EQ(run({"convert", "plain.dds", "out.tga"}).status, 0);
    EXPECT_EQ(readFile(at("out.tga")), tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow)));
}

// A compressed image is shown and dumped whole, all levels, and converted as its top level.
TEST_F(VitrelImageTest, CompressedImages)
{
    // 8 x 8 DXT1 with three levels: 4 blocks, 1 block, 1 block of 8 bytes each.
    std::string blocks;
    for (int i = 0; i < 48; i++)
        blocks += static_cast<char>(i);
    work.write("packed.dds", ddsFile(8, 8, 0x4, "DXT1", 0, 3, blocks));
    work.write("alpha.dds", ddsFile(4, 4, 0x4, "DXT5", 16, 1, blocks.substr(0, 16)));

    ChildResult info = run({"info", "packed.dds", "alpha.dds"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(withoutDescriptions(info.out), "packed.dds: 8x8, 3 components, format 0x83f0, compressed, 3 levels\n"
                        "alpha.dds: 4x4, 4 components, format 0x83f3, compressed, 1 levels\n");

    ASSERT_EQ(run({"raw", "alpha.dds", "raw.bin"}).status, 0);
    EXPECT_EQ(readFile(at("raw.bin")), blocks.substr(0, 16));

    // Converted through the software decoder, upright: a 4 x 8 DXT1 picture whose top block
    // is all red (first colour 0xF800, every index 0) and whose bottom block is all blue.
    std::string red("\x00\xF8\x00\x00\x00\x00\x00\x00", 8);
    std::string blue("\x1F\x00\x00\x00\x00\x00\x00\x00", 8);
    work.write("solid.dds", ddsFile(4, 8, 0x4, "DXT1", 0, 1, red + blue));
    ChildResult convert = run({"convert", "solid.dds", "out.png"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    Picture png = readPng(at("out.png"));
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.height, 8);
    EXPECT_EQ(png.channels, 4);
    std::string expected;
    for (int i = 0; i < 16; i++)
        expected += std::string("\xFF\x00\x00\xFF", 4);
    for (int i = 0; i < 16; i++)
        expected += std::string("\x00\x00\xFF\xFF", 4);
    EXPECT_TRUE(png.pixels == expected);
}

// PNG files go through the framework's PNG decoder and come back out unchanged; greyscale
// images are written as grey.
TEST_F(VitrelImageTest, PngRoundTrip)
{
    struct Case { const char* name; int channels; std::string pixels; const char* info; };
    const Case cases[] = {
        {"rgb.png", 3, topRow + bottomRow, "rgb.png: 3x2, 3 components, format 0x1907\n"},
        {"rgba.png", 4, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c" "abcdefghijkl",
         "rgba.png: 3x2, 4 components, format 0x1908\n"},
        {"grey.png", 1, std::string("\x00\x40\x80\xc0\xff\x01", 6), "grey.png: 3x2, 1 components, format 0x1906\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writePng(at(c.name), 3, 2, c.channels, c.pixels));
        ChildResult info = run({"info", c.name});
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(withoutDescriptions(info.out), c.info);

        ASSERT_EQ(run({"convert", c.name, "out.png"}).status, 0);
        Picture png = readPng(at("out.png"));
        EXPECT_EQ(png.channels, c.channels);
        EXPECT_EQ(png.pixels, c.pixels);

        // raw holds the bottom row first.
        const size_t row = static_cast<size_t>(3 * c.channels);
        ASSERT_EQ(run({"raw", c.name, "raw.bin"}).status, 0);
        EXPECT_EQ(readFile(at("raw.bin")), c.pixels.substr(row) + c.pixels.substr(0, row));
    }
}

// A JPEG file under a .png name is read by the signature its bytes carry.
TEST_F(VitrelImageTest, JpegByItsBytes)
{
    const std::string jpeg = readFile(std::string(VITREL_TEST_DATA_DIR) + "/jpeg/odd.jpg");
    ASSERT_FALSE(jpeg.empty());
    work.write("photo.jpg", jpeg);
    work.write("photo-jpg.png", jpeg);

    ChildResult info = run({"info", "photo.jpg", "photo-jpg.png"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(withoutDescriptions(info.out),
              "photo.jpg: 21x13, 3 components, format 0x1907\n"
              "photo-jpg.png: 21x13, 3 components, format 0x1907\n");
}

// ZIP archives given with --zip serve names in any case and with either slash, in their
// place among the other sources. The archive's announcement goes to standard error, so that
// standard output holds only what the command writes.
TEST_F(VitrelImageTest, ZipArchivesAreSources)
{
    const std::string shader = "void main() { gl_FragColor = vec4(1.0); }\n";
    const std::string binary("\x89PNG\r\n\x1a\n\x00\xff\x00", 11);
    vitrel::test::ZipWriter zip;
    zip.add("shaders/glass.fsh", shader, 8);
    zip.add("stone.tga", tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow)), 8);
    zip.add("both.txt", "archive", 8);
    zip.add("bytes.bin", binary);
    work.write("pack.zip", zip.bytes());
    work.write("dir/both.txt", "directory");
    work.write("not-a-zip.zip", "plain text");
    const std::string announced = "Added zip source: pack.zip\n";

    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        {{"cat", "--zip", "pack.zip", "shaders/glass.fsh", "out"}, shader},
        {{"cat", "--zip", "pack.zip", "SHADERS\\Glass.FSH", "out"}, shader},
        {{"cat", "--zip", "pack.zip", "bytes.bin", "out"}, binary},
        {{"cat", "--dir", "dir", "--zip", "pack.zip", "both.txt", "out"}, "directory"},
        {{"cat", "--zip", "pack.zip", "--dir", "dir", "both.txt", "out"}, "archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, announced);
        EXPECT_TRUE(readFile(at("out")) == c.expected);

        // To standard output: exactly the member's bytes.
        std::vector<std::string> piped = c.args;
        piped.back() = "-";
        ChildResult out = run(piped);
        EXPECT_EQ(out.status, 0);
        EXPECT_TRUE(out.out == c.expected);
        EXPECT_EQ(out.err, announced);
    }

    ChildResult info = run({"info", "--zip", "pack.zip", "Stone.tga"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(withoutDescriptions(info.out), "Stone.tga: 3x2, 3 components, format 0x1907\n");
    EXPECT_EQ(info.err, announced);
    ASSERT_EQ(run({"convert", "--zip", "pack.zip", "stone.tga", "stone.png"}).status, 0);
    EXPECT_EQ(readPng(at("stone.png")).pixels, topRow + bottomRow);

    ChildResult missing = run({"cat", "--zip", "pack.zip", "shaders/other.fsh", "out2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(linesMatch(missing.err, {"Added zip source: pack.zip",
                                         "vitrel-image: shaders/other.fsh: not found*"}))
        << missing.err;

    // An archive that cannot be opened stops the tool before any lookup, and so does a file
    // that is no archive at all (it opens, but is not announced: it is not taken as a source).
    ChildResult refused = run({"cat", "--zip", "absent.zip", "--dir", "dir", "both.txt", "out3"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(linesMatch(refused.err, {"vitrel-image: cannot use absent.zip as a ZIP archive*"}))
        << refused.err;
    EXPECT_FALSE(exists(at("out3")));

    ChildResult notZip = run({"cat", "--zip", "not-a-zip.zip", "--dir", "dir", "both.txt", "out3"});
    EXPECT_EQ(notZip.status, 1);
    EXPECT_EQ(notZip.out, "");
    EXPECT_EQ(notZip.err, "vitrel-image: cannot use not-a-zip.zip as a ZIP archive: "
                          "not a ZIP archive\n");
    EXPECT_FALSE(exists(at("out3")));
}

// RAR archives given with --rar serve their members, among the other sources in command-line
// order; they print nothing.
TEST_F(VitrelImageTest, RarArchivesAreSources)
{
    const std::string rar = std::string(VITREL_TEST_DATA_DIR) + "/rar/";
    work.write("dir/test.txt", "directory");
    work.write("not-a-rar.rar", "plain text");

    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        {{"cat", "--rar", rar + "rar.rar", "testdir/test.txt", "out"}, "test text document\r\n"},
        {{"cat", "--rar", rar + "rar.rar", "TESTDIR\\Test.TXT", "out"}, "test text document\r\n"},
        {{"cat", "--rar", rar + "rar5_stored.rar", "--rar", rar + "rar.rar", "test.txt", "out"},
         "test text document\r\n"},
        {{"cat", "--dir", "dir", "--rar", rar + "rar.rar", "test.txt", "out"}, "directory"},
        {{"cat", "--rar", rar + "rar.rar", "--dir", "dir", "test.txt", "out"},
         "test text document\r\n"},
        {{"cat", "--rar", rar + "rar.rar", "testdir/test.txt", "-"}, "test text document\r\n"},
        // Names beyond ASCII reach the framework whole on every platform.
        {{"cat", "--rar", rar + "rar3-subdirs.rar", "sub/üȵĩöḋè/file.txt", "-"}, "file\n"},
        {{"cat", "--rar", rar + "rar_unicode.rar", "表だよ/漢字長いファイル名long-filename-in-漢字.txt", "-"},
         "kanji"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::filesystem::remove(std::filesystem::u8path(at("out")));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(c.args.back() == "-" ? result.out : readFile(at("out")), c.expected);
        if (c.args.back() != "-") {
            EXPECT_EQ(result.out, "");
        }
    }

    // An encrypted member cannot be extracted: nothing is found.
    ChildResult encrypted = run({"cat", "--rar", rar + "rar_encryption_data.rar", "foo.txt", "out2"});
    EXPECT_EQ(encrypted.status, 1);
    EXPECT_TRUE(linesMatch(encrypted.err, {"vitrel-image: *"})) << encrypted.err;
    EXPECT_NE(encrypted.err.find("foo.txt"), std::string::npos) << encrypted.err;
    EXPECT_FALSE(exists(at("out2")));

    for (const std::string archive : {"absent.rar", "not-a-rar.rar"}) {
        SCOPED_TRACE(archive);
        ChildResult refused = run({"cat", "--rar", archive, "--dir", "dir", "test.txt", "out3"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(linesMatch(refused.err, {"vitrel-image: cannot use " + archive + " as a RAR archive*"}))
            << refused.err;
        EXPECT_FALSE(exists(at("out3")));
    }
}

// A NAME of "-" is standard input, decoded by --format; an OUT of "-" is standard output,
// which then holds the file alone.
TEST_F(VitrelImageTest, StandardInputAndOutput)
{
    const std::string tga = tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow));
    ASSERT_TRUE(writePng(at("source.png"), 3, 2, 3, topRow + bottomRow));
    const std::string png = readFile(at("source.png"));
    work.write("up.tga", tga);

    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;   // standard output exactly; empty for a PNG picture checked below
    };
    const Case cases[] = {
        {{"info", "--format", "tga", "-"}, tga, "-: 3x2, 3 components, format 0x1907\n"},
        {{"info", "--format", "PNG", "up.tga", "-"}, png,
         "up.tga: 3x2, 3 components, format 0x1907\n-: 3x2, 3 components, format 0x1907\n"},
        {{"raw", "--format", "tga", "-", "-"}, tga, bottomRow + topRow},
        {{"cat", "-", "-"}, tga, tga},
        {{"convert", "--format", "tga", "-", "-"}, tga, tga},
        {{"convert", "--format", "png", "-", "-"}, png, ""},
        {{"convert", "--format", "jpg", "up.tga", "-"}, "", ""},
        {{"convert", "up.tga", "-"}, "", ""},
        {{"convert", "--format", "tga", "up.tga", "-"}, "", tga},
        {{"convert", "--format", "png", "-", "out.tga"}, png, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = runWithInput(c.args, c.input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        if (c.args.back() == "out.tga") {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(readFile(at("out.tga")), tga);
        } else if (c.out.empty()) {
            work.write("piped.png", result.out);
            Picture picture = readPng(at("piped.png"));
            EXPECT_EQ(picture.width, 3);
            EXPECT_EQ(picture.pixels, topRow + bottomRow);
        } else if (c.args[0] == "info") {
            EXPECT_EQ(withoutDescriptions(result.out), c.out);
        } else {
            EXPECT_TRUE(result.out == c.out);
        }
    }

    // Input that is not the format named fails as a file would, named "standard input" in
    // every line, the framework's too; a file in the working directory under the name
    // standard input is looked up by is refused, not read.
    ChildResult wrong = runWithInput({"info", "--format", "png", "-"}, tga);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_TRUE(linesMatch(wrong.err, {"standard input: PNG: signature is wrong",
                                       "vitrel-image: standard input: cannot load: *"}))
        << wrong.err;
    EXPECT_EQ(wrong.err.find("-.png"), std::string::npos) << wrong.err;
    ChildResult empty = runWithInput({"convert", "--format", "tga", "-", "out.png"}, "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_TRUE(linesMatch(empty.err, {"Cannot load \"standard input\"",
                                       "vitrel-image: standard input: cannot load: *"}))
        << empty.err;

    work.write("-.tga", tga);
    ChildResult shadowed = runWithInput({"info", "--format", "tga", "-"}, tga);
    EXPECT_EQ(shadowed.status, 1);
    EXPECT_EQ(shadowed.out, "");
    EXPECT_EQ(shadowed.err, "vitrel-image: standard input: a file named -.tga in the working "
                            "directory would be read in place of standard input\n");
}

// convert of several NAMEs, or into an OUT that is a directory, writes each image as
// DIR/BASE.png (or .tga with --format tga); a NAME that fails leaves the others written.
TEST_F(VitrelImageTest, ConvertIntoADirectory)
{
    const std::string tga = tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow));
    work.write("up.tga", tga);
    work.write("images/down.tga", tgaFile(3, 2, 24, true, bgr(topRow) + bgr(bottomRow)));
    ASSERT_TRUE(writePng(at("images/flat.picture.png"), 3, 2, 3, topRow + bottomRow));
    work.write("out/keep", "");
    work.write("tga/keep", "");

    ChildResult pngs = run({"convert", "--dir", "images", "up.tga", "down.tga",
                            "images\\flat.picture.png", "out/"});
    EXPECT_EQ(pngs.status, 0) << pngs.err;
    EXPECT_EQ(pngs.out, "");
    EXPECT_EQ(pngs.err, "");
    for (const char* written : {"out/up.png", "out/down.png", "out/flat.picture.png"}) {
        SCOPED_TRACE(written);
        EXPECT_EQ(readPng(at(written)).pixels, topRow + bottomRow);
    }

    ChildResult tgas = run({"convert", "--format", "tga", "--dir", "images", "up.tga",
                            "missing.tga", "down.tga", "tga"});
    EXPECT_EQ(tgas.status, 1);
    EXPECT_EQ(tgas.out, "");
    EXPECT_TRUE(linesMatch(tgas.err, {"Cannot load \"missing.tga\"",
                                      "vitrel-image: missing.tga: cannot load: *"}))
        << tgas.err;
    EXPECT_EQ(readFile(at("tga/up.tga")), tga);
    EXPECT_EQ(readFile(at("tga/down.tga")), tga);
    EXPECT_FALSE(exists(at("tga/missing.tga")));

    // One NAME into a directory.
    ChildResult one = run({"convert", "up.tga", "images"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(readPng(at("images/up.png")).pixels, topRow + bottomRow);
}

// ls prints each source's members exactly as the source lists them, one a line; with several
// sources each list is headed by the source's name and parted from the next by a blank line.
TEST_F(VitrelImageTest, LsListsTheSources)
{
    const std::string rar = std::string(VITREL_TEST_DATA_DIR) + "/rar/rar.rar";
    vitrel::test::ZipWriter zip;
    zip.add("shaders/glass.fsh", "void main() {}\n", 8);
    zip.add("stone.tga", "stone", 8);
    work.write("pack.zip", zip.bytes());
    work.write("dir/a.txt", "a");

    // What the sources themselves list, made here in the test's own process.
    vitrel::setMessageSink([](vitrel::MessageStream, const char*, void*) {}, nullptr);
    auto listed = [](vitrel::FileSource&& source) {
        std::vector<std::string> names;
        source.list(names);
        std::string lines;
        for (const std::string& name : names)
            lines += name + "\n";
        return lines;
    };
    const std::string zipList = listed(vitrel::ZipSource(at("pack.zip")));
    const std::string rarList = listed(vitrel::RarSource(rar));
    const std::string dirList = listed(vitrel::DirectorySource(at("dir")));
    vitrel::setMessageSink(nullptr, nullptr);

    struct Case { std::vector<std::string> args; std::string out; };
    const Case cases[] = {
        {{"ls", "--zip", "pack.zip"}, zipList},
        {{"ls", "--rar", rar}, rarList},
        {{"ls", "--zip", "pack.zip", "--rar", rar, "--dir", "dir"},
         "pack.zip:\n" + zipList + "\n" + rar + ":\n" + rarList + "\ndir:\n" + dirList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
    }

    ChildResult refused = run({"ls", "--zip", "pack.zip", "--zip", "absent.zip"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
}

// Directories are listed the same way by every source, that is not at all: ls prints files
// only, and cat of a directory, from a ZIP or a RAR archive, a directory source or the
// working directory, says that it is one.
TEST_F(VitrelImageTest, DirectoriesAreNeitherListedNorRead)
{
    const std::string data = std::string(VITREL_TEST_DATA_DIR);
    const std::string padded = data + "/zip/padded.zip";
    const std::string rar = data + "/rar/rar.rar";
    work.write("dir/sub/a.txt", "a");
    work.write("here/b.txt", "b");

    ChildResult zipList = run({"ls", "--zip", padded});
    EXPECT_EQ(zipList.status, 0);
    EXPECT_EQ(zipList.out, "Shaders/Glass.fsh\nTextures/Wall.TGA\n");
    ChildResult rarList = run({"ls", "--rar", rar});
    EXPECT_EQ(rarList.status, 0);
    EXPECT_EQ(rarList.out.find("testdir\n"), std::string::npos) << rarList.out;
    EXPECT_NE(rarList.out.find("testdir/test.txt\n"), std::string::npos) << rarList.out;

    struct Case { std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {{"cat", "--zip", padded, "shaders", "out"}, "vitrel-image: " + padded + ": shaders: is a directory"},
        {{"cat", "--zip", padded, "Empty/", "out"}, "vitrel-image: " + padded + ": Empty/: is a directory"},
        {{"cat", "--rar", rar, "TESTDIR", "out"}, "vitrel-image: " + rar + ": TESTDIR: is a directory"},
        {{"cat", "--dir", "dir", "sub", "out"},
         "vitrel-image: " + vitrel::test::nativePath("dir/sub") + ": is a directory"},
        {{"cat", "here", "out"}, "vitrel-image: here: is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ChildResult result = run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(linesMatch(result.err, {"*", c.err}) || linesMatch(result.err, {c.err})) << result.err;
        EXPECT_FALSE(exists(at("out")));
    }
}

#endif

// One-channel images are written as grey, and grey with alpha as two channels, in both
// formats; grey and alpha read back as the same pixels.
TEST_F(VitrelImageTest, ConvertWritesGreyImagesAsGrey)
{
    const std::string data = std::string(VITREL_TEST_DATA_DIR);
    work.write("bc4.dds", readFile(data + "/bcn/bc4-10x6.dds"));
    work.write("trns.png", readFile(data + "/png/grey8-trns.png"));
    work.write("rgb.png", readFile(data + "/png/rgb8.png"));
    struct Case { const char* in; const char* out; int pngColourType; int tgaDepth; };
    const Case cases[] = {
        {"bc4.dds", "out-bc4", 0, 8},      // BC4: grey
        {"trns.png", "out-trns", 4, 16},   // grey and alpha
        {"rgb.png", "out-rgb", 2, 24},     // colour stays colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string png = std::string(c.out) + ".png";
        std::string tga = std::string(c.out) + ".tga";
        ASSERT_EQ(run({"convert", c.in, png}).status, 0);
        ASSERT_EQ(run({"convert", c.in, tga}).status, 0);
        std::string pngBytes = readFile(at(png));
        std::string tgaBytes = readFile(at(tga));
        ASSERT_GT(pngBytes.size(), 26u);
        ASSERT_GT(tgaBytes.size(), 18u);
        EXPECT_EQ(pngBytes[25], c.pngColourType);
        EXPECT_EQ(static_cast<unsigned char>(tgaBytes[16]), c.tgaDepth);
    }
    ASSERT_EQ(run({"raw", "trns.png", "original.bin"}).status, 0);
    ASSERT_EQ(run({"raw", "out-trns.png", "png.bin"}).status, 0);
    std::string original = readFile(at("original.bin"));
    ASSERT_EQ(original.size(), 13u * 7 * 2);
    // A PNG file of grey and alpha is read back as grey, grey, grey, alpha.
    std::string widened;
    for (size_t i = 0; i < original.size(); i += 2)
        widened += std::string(3, original[i]) + original[i + 1];
    EXPECT_EQ(readFile(at("png.bin")), widened);
}

// --format says what a named file holds when its extension names no decoder.
TEST_F(VitrelImageTest, FormatAppliesToNamesWithoutADecoder)
{
    work.write("face.bin", tgaFile(3, 2, 24, false, bgr(bottomRow) + bgr(topRow)));
    ChildResult plain = run({"info", "face.bin"});
    EXPECT_EQ(plain.status, 1);
    ChildResult as = run({"info", "--format", "tga", "face.bin"});
    EXPECT_EQ(as.status, 0);
    EXPECT_EQ(withoutDescriptions(as.out), "face.bin: 3x2, 3 components, format 0x1907\n");
}

namespace {

// Appends value as four little-endian bytes.
void putU32(std::string& out, unsigned value)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A DX10 DDS file of the DXGI format: array size slices, a cube map when cube is set, a
// volume of depth slices when depth is above 1; rows unpadded, as given.
std::string dx10File(int width, int height, int depth, unsigned dxgi, unsigned slices, bool cube,
                     unsigned levels, const std::string& data)
{
    std::string dx10;
    putU32(dx10, dxgi);
    putU32(dx10, depth > 1 ? 4 : 3);  // dimension 3D or 2D
    putU32(dx10, cube ? 0x4 : 0);
    putU32(dx10, slices);
    putU32(dx10, 0);
    std::string file = ddsFile(width, height, 0x4, "DX10", 0, levels, dx10 + data);
    std::string depthBytes;
    putU32(depthBytes, static_cast<unsigned>(depth));
    file.replace(24, 4, depthBytes);
    return file;
}

std::string halves(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    return out;
}

std::string floats(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        unsigned bits;
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

} // namespace

// Wide, layered and many-level images: info names their layers and channels; convert picks a
// level, layer and face, writes 16-bit data as 16-bit PNG, floats clamped for PNG and as
// they are for PFM (rows bottom to top there).
TEST_F(VitrelImageTest, LayersLevelsAndWideChannels)
{
    // A 1 x 2 array of three RGBA16F slices, one level: slice s is (s / 4, 0.5, 2, 1) on top
    // and (0, 0, 0, 1) below.
    std::string slices;
    const unsigned quarterSteps[3] = {0x0000, 0x3400, 0x3800};  // 0, 0.25, 0.5
    for (unsigned step : quarterSteps)
        slices += halves({step, 0x3800, 0x4000, 0x3c00}) + halves({0, 0, 0, 0x3c00});
    work.write("array.dds", dx10File(1, 2, 1, 10, 3, false, 1, slices));
    // A 2 x 1 x 2 volume of R16_UNORM with two levels: 4 values, then 1.
    work.write("volume.dds", dx10File(2, 1, 2, 56, 1, false, 2,
                                      halves({0, 65535, 0x1234, 0x8000, 0x4321})));
    // One cube of 1 x 1 R32_FLOAT faces: face f holds f / 10.
    work.write("cube.dds", dx10File(1, 1, 1, 41, 1, true, 1,
                                    floats({0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f})));
    // Two cubes of RGBA8 faces: twelve layers.
    std::string cubes;
    for (int f = 0; f < 12; f++)
        cubes += std::string(4, static_cast<char>(f * 10));
    work.write("cubes.dds", dx10File(1, 1, 1, 28, 2, true, 1, cubes));

    ChildResult info = run({"info", "array.dds", "volume.dds", "cubes.dds"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(withoutDescriptions(info.out),
              "array.dds: 1x2, 4 components, format 0x1908, 3 layers, float\n"
              "volume.dds: 2x1, 1 components, format 0x1909, 2 levels, depth 2, 16-bit\n"
              "cubes.dds: 1x1, 4 components, format 0x1908, cube map, 12 layers\n");

    // Layer 2 of the array: 0.5 and 2 (clamped to 1) in 8 bits, top row first.
    ChildResult layer = run({"convert", "--layer", "2", "array.dds", "layer.png"});
    ASSERT_EQ(layer.status, 0) << layer.err;
    Picture png = readPng(at("layer.png"));
    EXPECT_EQ(png.channels, 4);
    EXPECT_EQ(png.pixels, std::string("\x80\x80\xff\xff\x00\x00\x00\xff", 8));

    // As PFM: RGB floats, alpha dropped, the bottom row first.
    ASSERT_EQ(run({"convert", "--layer", "1", "array.dds", "layer.pfm"}).status, 0);
    EXPECT_EQ(readFile(at("layer.pfm")),
              "PF\n1 2\n-1.0\n" + floats({0, 0, 0}) + floats({0.25f, 0.5f, 2.0f}));

    // The depth slice 1 of the volume as a 16-bit PNG, read back through the framework.
    ASSERT_EQ(run({"convert", "--layer", "1", "volume.dds", "slice.png"}).status, 0);
    ChildResult sliceInfo = run({"info", "slice.png"});
    EXPECT_EQ(withoutDescriptions(sliceInfo.out),
              "slice.png: 2x1, 1 components, format 0x1909, 16-bit\n");
    ASSERT_EQ(run({"raw", "slice.png", "slice.bin"}).status, 0);
    EXPECT_EQ(readFile(at("slice.bin")), halves({0x1234, 0x8000}));
    // Level 1 as grey PFM: v / 65535.
    ASSERT_EQ(run({"convert", "--level", "1", "volume.dds", "small.pfm"}).status, 0);
    EXPECT_EQ(readFile(at("small.pfm")), "Pf\n1 1\n-1.0\n" + floats({0x4321 / 65535.0f}));

    // Face 4 of the cube, and face 1 of cube 1 of the cube array.
    ASSERT_EQ(run({"convert", "--face", "4", "cube.dds", "face.pfm"}).status, 0);
    EXPECT_EQ(readFile(at("face.pfm")), "Pf\n1 1\n-1.0\n" + floats({0.4f}));
    ASSERT_EQ(run({"convert", "--layer", "1", "--face", "1", "cubes.dds", "face.png"}).status, 0);
    // Grey with alpha below 255: written as grey and alpha.
    EXPECT_EQ(readPng(at("face.png")).pixels, std::string(2, static_cast<char>(70)));

    // What the image does not hold is refused with status 1.
    ChildResult noLayer = run({"convert", "--layer", "3", "array.dds", "no.png"});
    EXPECT_EQ(noLayer.status, 1);
    EXPECT_EQ(noLayer.err, "vitrel-image: array.dds has no layer 3 (it holds 3)\n");
    ChildResult noLevel = run({"convert", "--level", "2", "volume.dds", "no.png"});
    EXPECT_EQ(noLevel.status, 1);
    EXPECT_EQ(noLevel.err, "vitrel-image: volume.dds has no level 2 (it holds 2)\n");
    ChildResult noFace = run({"convert", "--face", "6", "cube.dds", "no.png"});
    EXPECT_EQ(noFace.status, 1);
    EXPECT_EQ(noFace.err, "vitrel-image: cube.dds has no face 6\n");
    EXPECT_EQ(run({"convert", "--layer", "x", "array.dds", "no.png"}).status, 2);
}
