// vitrel-image: uses the framework on files from the command line. Every name goes through
// getFile and loadTexture, so the tool sees exactly what a program using the framework sees.
// The commands, options and exit statuses are listed in helpText below (vitrel-image --help).
//
// Standard output carries only what a command produces: the framework's own lines ("Added
// zip source: ...", "Cannot load ...") and every failure go to standard error, so that an OUT
// of "-" writes nothing but the file and info's results can be kept apart from its failures.

#include "PfmWriter.h"
#include "Sheet.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/Version.h"
#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileLookup.h"
#include "files/FileSource.h"
#include "files/FileStream.h"
#include "files/RarSource.h"
#include "files/ZipSource.h"
#include "platform/CommandLine.h"
#include "platform/Program.h"
#include "platform/Terminal.h"
#include "texture/ImageWriter.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/decoders/DdsLoader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char* const helpText =
    "usage: vitrel-image info [OPTION]... NAME...\n"
    "       vitrel-image convert [OPTION]... NAME OUT\n"
    "       vitrel-image convert [OPTION]... NAME... DIR\n"
    "       vitrel-image raw [OPTION]... NAME OUT\n"
    "       vitrel-image cat [OPTION]... NAME OUT\n"
    "       vitrel-image ls SOURCE...\n"
    "       vitrel-image sheet [OPTION]... NAME OUT\n"
    "       vitrel-image view [--headless OUT.png] NAME...\n"
    "       vitrel-image --help | --version\n"
    "\n"
    "Looks NAMEs up and loads them as a program using the vitrel framework does: in the\n"
    "working directory first, then in each SOURCE in the order given.\n"
    "\n"
    "Commands:\n"
    "  info     prints one line per NAME loaded on standard output:\n"
    "             NAME: WIDTHxHEIGHT, N components, format 0xXXXX[, compressed][, L levels]\n"
    "                   [, N layers | , depth D | , cube map[, N layers]][, 16-bit | , float]\n"
    "           followed by what the decoder found in parentheses when it says; for a NAME\n"
    "           that cannot be loaded, \"vitrel-image: NAME: cannot load: REASON\" goes to\n"
    "           standard error\n"
    "  convert  writes one picture of the image the right way up as OUT, a PNG, an\n"
    "           uncompressed TGA or a PFM file by OUT's extension (the top level of a\n"
    "           compressed image, decoded in software); PNG keeps 16-bit channels, float\n"
    "           channels are clamped to [0, 1] for PNG and TGA; PFM holds 32-bit floats\n"
    "           (8 and 16-bit values as value / 255 and value / 65535), alpha dropped;\n"
    "           into the directory DIR (several NAMEs, or an OUT that is a\n"
    "           directory) each image goes as DIR/BASE.png, BASE being NAME's last part\n"
    "           without its extension\n"
    "  raw      writes the image's bytes as the framework holds them: row 0, the bottom row\n"
    "           (the top row for DDS), first; every level of a compressed image\n"
    "  cat      writes the bytes of the file the lookup finds for NAME, unchanged\n"
    "  ls       lists the files of each SOURCE (neither directories nor links), one a\n"
    "           line; with several SOURCEs each list follows a line \"FILE:\" and a\n"
    "           blank line parts the lists\n"
    "  sheet    writes one PNG picture OUT of every level, face and layer of the texture:\n"
    "           levels left to right, faces or layers top to bottom, each under a label\n"
    "             L<level> [#<layer>] [+X|-X|+Y|-Y|+Z|-Z] WIDTHxHEIGHT\n"
    "           on a checkerboard that shows alpha (an image of one level with its\n"
    "           generated chain); at most 8192 pixels a side, pictures shrunk by a power\n"
    "           of two to fit (level 0 at most 2^26 pixels in all); prints the picture's\n"
    "           size and each label's place:\n"
    "             OUT: WIDTHxHEIGHT, shrink N\n"
    "             LABEL at X,Y (the picture's top-left corner, y from the top)\n"
    "  view     runs vitrel-view, the viewer installed beside this tool, on the rest of\n"
    "           the command line: a window of the textures, or with --headless OUT.png\n"
    "           a picture of the first one (vitrel-view --help tells more)\n"
    "\n"
    "Options, between the command and the NAMEs:\n"
    "  --dir DIR     registers the directory DIR as a SOURCE\n"
    "  --zip FILE    registers the ZIP archive FILE as a SOURCE\n"
    "  --rar FILE    registers the RAR archive FILE as a SOURCE\n"
    "  --format FMT  the format where no extension names one: what standard input, and a\n"
    "                NAME whose extension names no decoder, holds (bmp, dds, jpg, jpeg,\n"
    "                ktx, png or tga), and what convert writes\n"
    "                to an OUT not ending in .png, .tga or .pfm: tga, png or pfm as FMT\n"
    "                says; standard output and directories take png otherwise\n"
    "  --level N     convert: mipmap level N (0, the largest, by default)\n"
    "  --layer N     convert: array slice N, or depth slice N of a volume, or cube N of a\n"
    "                cube-map array (0 by default)\n"
    "  --face N      convert: face N of a cube map, 0 to 5 for +X, -X, +Y, -Y, +Z, -Z\n"
    "  --            ends the options, for a NAME that begins with --\n"
    "  -h, --help    prints this text\n"
    "  --version     prints the version\n"
    "\n"
    "A NAME of - reads standard input (named \"standard input\" in messages); an OUT of -\n"
    "writes standard output, which then holds nothing but the file. The framework's own\n"
    "lines and every failure always go to standard error, and so does a progress line\n"
    "while convert and sheet work, when standard error is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a NAME cannot be found or loaded, a SOURCE cannot be used, standard input cannot\n"
    "     be read, or an OUT cannot be written\n"
    "  2  a wrong command line\n";

const char* const usageLine =
    "usage: vitrel-image info|convert|raw|cat|ls|sheet|view"
    " [--dir DIR|--zip FILE|--rar FILE|--format FMT]..."
    " [NAME...] [OUT]; vitrel-image --help tells more\n";

const int exitFailed = 1;
const int exitUsage = 2;

enum class Command { info, convert, raw, cat, ls, sheet, view };

const struct {
    const char* word;
    Command command;
} commands[] = {
    {"info", Command::info}, {"convert", Command::convert}, {"raw", Command::raw},
    {"cat", Command::cat},   {"ls", Command::ls},          {"sheet", Command::sheet},
    {"view", Command::view},
};

// The options that register a source: each with the source it makes and what the argument
// must be, for the message when it is refused.
struct SourceKind {
    const char* option;
    vitrel::FileSource* (*make)(const char* path);
    const char* what;
};

template <class Source>
vitrel::FileSource* makeSource(const char* path)
{
    return new (std::nothrow) Source(path);
}

const SourceKind sourceKinds[] = {
    {"--dir", makeSource<vitrel::DirectorySource>, "a directory"},
    {"--zip", makeSource<vitrel::ZipSource>, "a ZIP archive"},
    {"--rar", makeSource<vitrel::RarSource>, "a RAR archive"},
};

// Returns the kind of source the option registers, or null for another option.
const SourceKind* findSourceKind(const std::string& option)
{
    for (const SourceKind& kind : sourceKinds) {
        if (option == kind.option)
            return &kind;
    }
    return nullptr;
}

// A source given on the command line: its kind, its argument and, once registered, the
// source itself (it belongs to the framework's list from then on).
struct SourceOption {
    const SourceKind* kind;
    const char* path;
    vitrel::FileSource* source = nullptr;
};

// The command line, taken apart.
struct CommandLine {
    Command command = Command::info;
    std::string word;
    std::vector<SourceOption> sources;
    std::string format;              // --format, folded to lower case; empty when not given
    std::vector<std::string> names;  // every argument after the options, OUT included
    bool readsStandardInput = false; // a NAME is "-"
    bool intoDirectory = false;      // convert writes every NAME into the directory OUT
    std::string outputFormat;        // what convert writes: png, tga or pfm
    int level = 0;                   // --level
    int layer = 0;                   // --layer
    int face = 0;                    // --face
};

// The name standard input is looked up by ("-.png"), once it is registered: the framework's
// lines name it "standard input" instead.
std::string standardInputLookup;

// What messages call the input a NAME stands for.
std::string shownName(const std::string& name)
{
    return name == "-" ? "standard input" : name;
}

// Reads a 0-based index of at most a few decimal digits; false for anything else.
bool parseIndex(const char* text, int* index)
{
    if (!*text || std::strlen(text) > 6)
        return false;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return false;
    }
    *index = std::atoi(text);
    return true;
}

// Sends every framework line to standard error, standard input's lookup name replaced.
void toStandardError(vitrel::MessageStream, const char* text, void*)
{
    std::string line = text;
    if (!standardInputLookup.empty()) {
        for (size_t at = line.find(standardInputLookup); at != std::string::npos;
             at = line.find(standardInputLookup, at))
            line.replace(at, standardInputLookup.size(), "standard input");
    }
    std::fputs(line.c_str(), stderr);
}

// Prints the reason and the usage line on standard error; returns the usage exit status.
int usageError(const std::string& reason)
{
    std::fprintf(stderr, "vitrel-image: %s\n", reason.c_str());
    std::fputs(usageLine, stderr);
    return exitUsage;
}

// Returns text folded to lower case (ASCII letters only, as the registry folds extensions).
std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Returns the text after the last dot of name's last part, lower-cased; empty without a dot.
std::string extensionOf(const std::string& name)
{
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lowerAscii(name.substr(dot + 1));
}

// Returns name's last part (after the last slash or backslash) without its extension.
std::string baseOf(const std::string& name)
{
    size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

// Tells whether path names a directory in the file system.
bool isDirectory(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

// Tells whether convert writes the format.
bool isWritable(const std::string& format)
{
    return format == "png" || format == "tga" || format == "pfm";
}

// Returns the format convert writes to out: a file's own extension when it is png or tga,
// else the format option when it is one of those; standard output and directories take png
// when the option names neither. Empty when a file's format is left unsaid.
std::string outputFormatFor(const std::string& out, bool intoDirectory, const std::string& format)
{
    if (!intoDirectory && out != "-") {
        std::string ext = extensionOf(out);
        if (isWritable(ext))
            return ext;
        return isWritable(format) ? format : "";
    }
    return isWritable(format) ? format : "png";
}

// Returns the reason of the latest failure for name, without the name the framework put
// before it; a fallback when the framework gave none.
std::string reasonFor(const std::string& lookupName)
{
    std::string reason = vitrel::lastError();
    const std::string prefix = lookupName + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason.erase(0, prefix.size());
    return reason.empty() ? "no reason given" : reason;
}

// Says on standard error that what could not be written, with the system's reason (the
// error number of the first call that failed, or none when the system gave none).
void cannotWrite(const std::string& what, int error)
{
    if (error != 0)
        std::fprintf(stderr, "vitrel-image: cannot write %s: %s\n", what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "vitrel-image: cannot write %s\n", what.c_str());
}

// Writes size bytes to path, or to standard output for "-"; a file that was opened but not
// completely written is removed. Says why on standard error when it fails.
bool writeOutput(const std::string& path, const unsigned char* bytes, size_t size)
{
    int error = 0;
    auto failed = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno;
        return !ok;
    };
    errno = 0;
    if (path == "-") {
        bool ok = !failed(size == 0 || std::fwrite(bytes, size, 1, stdout) == 1);
        ok = !failed(std::fflush(stdout) == 0) && ok;
        if (!ok)
            cannotWrite("standard output", error);
        return ok;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = !failed(file != nullptr) && !failed(size == 0 || std::fwrite(bytes, size, 1, file) == 1);
    if (file) {
        ok = !failed(std::fclose(file) == 0) && ok;
        if (!ok)
            std::remove(path.c_str());
    }
    if (!ok)
        cannotWrite(path, error);
    return ok;
}

// The bytes of standard input, served under one name: the lookup asks the sources only after
// the file system, so the name is one that "-" cannot collide with there unless a file of
// that very name is in the working directory (refused before the source is made).
class StandardInput : public vitrel::FileSource {
public:
    StandardInput(std::string name, std::vector<unsigned char> bytes)
        : name(std::move(name)), bytes(std::move(bytes))
    {
    }

    bool isOk() override { return true; }

    // Returns a Data wrapping the bytes (never freed: the source lives as long as the
    // process) for the one name, null for any other.
    vitrel::Data* getFile(const std::string& wanted) override
    {
        if (wanted != name)
            return nullptr;
        return new (std::nothrow) vitrel::Data(bytes.data(), static_cast<int>(bytes.size()));
    }

private:
    std::string name;
    std::vector<unsigned char> bytes;
};

// Reads standard input whole into bytes, at most the framework's file limit; says why on
// standard error when it cannot.
bool readStandardInput(std::vector<unsigned char>& bytes)
{
    const long long limit = vitrel::getLimits().maxFileBytes;
    unsigned char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (static_cast<long long>(bytes.size() + count) > limit) {
            std::fprintf(stderr, "vitrel-image: standard input holds more than %lld bytes\n",
                         limit);
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "vitrel-image: cannot read standard input: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// The name a command looks up for NAME: NAME itself, or for "-" the name standard input is
// served under.
std::string lookupName(const std::string& name, const std::string& format)
{
    return name == "-" ? "-." + format : name;
}

// Registers standard input as the first source when a NAME is "-", so that it is asked right
// after the file system.
bool registerStandardInput(const CommandLine& line)
{
    const std::string name = lookupName("-", line.format);
    if (vitrel::fileExists(name.c_str())) {
        std::fprintf(stderr, "vitrel-image: standard input: a file named %s in the working "
                     "directory would be read in place of standard input\n", name.c_str());
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!readStandardInput(bytes))
        return false;
    standardInputLookup = name;
    return vitrel::addSource(new (std::nothrow) StandardInput(name, std::move(bytes)));
}

// Registers the sources in command-line order; a refused one stops the tool.
bool registerSources(std::vector<SourceOption>& sources)
{
    for (SourceOption& option : sources) {
        vitrel::clearError();
        vitrel::FileSource* source = option.kind->make(option.path);
        if (!vitrel::addSource(source)) {
            std::string reason = *vitrel::lastError() ? reasonFor(option.path) : "";
            std::fprintf(stderr, "vitrel-image: cannot use %s as %s%s%s\n", option.path,
                         option.kind->what, reason.empty() ? "" : ": ", reason.c_str());
            return false;
        }
        option.source = source;
    }
    return true;
}

// Loads name (standard input for "-"); prints why not on standard error.
std::unique_ptr<vitrel::Texture> load(const std::string& name, const std::string& format)
{
    const std::string lookup = lookupName(name, format);
    vitrel::clearError();
    // A named file whose extension names no decoder is read as --format says.
    const char* as = name != "-" && !format.empty() ? format.c_str() : nullptr;
    std::unique_ptr<vitrel::Texture> texture(vitrel::loadTexture(lookup.c_str(), as));
    if (!texture) {
        std::fprintf(stderr, "vitrel-image: %s: cannot load: %s\n", shownName(name).c_str(),
                     reasonFor(lookup).c_str());
    }
    return texture;
}

// Returns what info says of an image's layers: ", 3 layers", ", depth 4", ", cube map",
// ", cube map, 12 layers"; nothing for a single image.
std::string layersText(const vitrel::Texture& texture)
{
    const std::string count = std::to_string(texture.getLayers());
    switch (texture.getLayerKind()) {
    case vitrel::LayerKind::array: return ", " + count + " layers";
    case vitrel::LayerKind::volume: return ", depth " + count;
    case vitrel::LayerKind::cubeMap: return ", cube map";
    case vitrel::LayerKind::cubeArray: return ", cube map, " + count + " layers";
    case vitrel::LayerKind::single: break;
    }
    return "";
}

int info(const CommandLine& line)
{
    int status = 0;
    for (const std::string& name : line.names) {
        std::unique_ptr<vitrel::Texture> texture = load(name, line.format);
        if (!texture) {
            status = exitFailed;
            continue;
        }
        std::printf("%s: %dx%d, %d components, format 0x%04x", name.c_str(),
                    texture->getWidth(), texture->getHeight(), texture->getNumComponents(),
                    static_cast<unsigned>(texture->getFormat()));
        if (texture->isCompressed())
            std::printf(", compressed, %d levels", texture->getLevels());
        else if (texture->getLevels() > 1)
            std::printf(", %d levels", texture->getLevels());
        std::printf("%s", layersText(*texture).c_str());
        if (texture->getChannelType() == vitrel::ChannelType::u16)
            std::printf(", 16-bit");
        else if (texture->getChannelType() != vitrel::ChannelType::u8)
            std::printf(", float");
        if (!texture->getDescription().empty())
            std::printf(" (%s)", texture->getDescription().c_str());
        std::printf("\n");
    }
    return status;
}

// Narrows pixels of components bytes each whose red, green and blue are equal in every pixel
// (one-channel formats such as BC4 and luminance, decoded or widened to RGB) to grey, with
// alpha unless it is 255 everywhere; returns the components left (2 for grey and alpha).
int narrowToGrey(std::vector<unsigned char>& pixels, int components)
{
    if (components < 3)
        return components;
    const size_t count = pixels.size() / static_cast<size_t>(components);
    bool opaque = true;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* p = &pixels[i * static_cast<size_t>(components)];
        if (p[0] != p[1] || p[1] != p[2])
            return components;
        opaque = opaque && (components == 3 || p[3] == 255);
    }
    const int narrow = opaque ? 1 : 2;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* p = &pixels[i * static_cast<size_t>(components)];
        pixels[i * static_cast<size_t>(narrow)] = p[0];
        if (narrow == 2)
            pixels[i * 2 + 1] = p[3];
    }
    pixels.resize(count * static_cast<size_t>(narrow));
    return narrow;
}

// Returns the layer of the image that --layer and --face choose, or -1 (with the reason on
// standard error) when the image has no such level or layer.
int chosenLayer(const vitrel::Texture& texture, const std::string& name, const CommandLine& line)
{
    if (line.level >= texture.getLevels()) {
        std::fprintf(stderr, "vitrel-image: %s has no level %d (it holds %d)\n", name.c_str(),
                     line.level, texture.getLevels());
        return -1;
    }
    const vitrel::LayerKind kind = texture.getLayerKind();
    const bool faces = kind == vitrel::LayerKind::cubeMap || kind == vitrel::LayerKind::cubeArray;
    const int layers = texture.levelLayers(line.level) / (faces ? 6 : 1);
    if (line.face > (faces ? 5 : 0)) {
        std::fprintf(stderr, "vitrel-image: %s has no face %d\n", name.c_str(), line.face);
        return -1;
    }
    if (line.layer >= layers) {
        std::fprintf(stderr, "vitrel-image: %s has no layer %d (it holds %d)\n", name.c_str(),
                     line.layer, layers);
        return -1;
    }
    return line.layer * (faces ? 6 : 1) + line.face;
}

// Returns value of the channel at p of the image's type as a float: 8 and 16-bit values as
// value / 255 and value / 65535.
float channelAsFloat(const unsigned char* p, vitrel::ChannelType channel)
{
    unsigned short s;
    float f;
    switch (channel) {
    case vitrel::ChannelType::u8: return *p / 255.0f;
    case vitrel::ChannelType::u16: std::memcpy(&s, p, 2); return s / 65535.0f;
    case vitrel::ChannelType::f16: std::memcpy(&s, p, 2); return vitrel::halfToFloat(s);
    case vitrel::ChannelType::f32: std::memcpy(&f, p, 4); return f;
    }
    return 0.0f;
}

// Encodes one layer of one level as PFM: grey for one component and grey with alpha, RGB
// otherwise (red and green images with blue 0), alpha dropped; rows as the writer takes them,
// the top first.
bool encodeLayerAsPfm(const vitrel::Texture& texture, int level, int layer, bool topFirst,
                      std::vector<unsigned char>& file)
{
    const int width = texture.levelWidth(level);
    const int height = texture.levelHeight(level);
    const int components = texture.getNumComponents();
    const int channels = components <= 2 && texture.getFormat() != GL_RG ? 1 : 3;
    const int size = vitrel::channelBytes(texture.getChannelType());
    const unsigned char* base = texture.pixels(level, layer);
    std::vector<float> values(static_cast<size_t>(width) * height * channels, 0.0f);
    for (int y = 0; y < height; y++) {
        const int from = topFirst ? y : height - 1 - y;
        const unsigned char* row = base + static_cast<size_t>(from) * width * components * size;
        for (int x = 0; x < width; x++) {
            const unsigned char* pixel = row + static_cast<size_t>(x) * components * size;
            float* out = &values[(static_cast<size_t>(y) * width + x) * channels];
            for (int c = 0; c < channels && c < components; c++)
                out[c] = channelAsFloat(pixel + c * size, texture.getChannelType());
        }
    }
    return vitrel::tools::encodePfm(values.data(), width, height, channels, file);
}

// Encodes one layer of one level of 16-bit channels as a 16-bit PNG, the top row first (red
// and green images get a blue channel of 0).
bool encodeLayerAsPng16(const vitrel::Texture& texture, int level, int layer, bool topFirst,
                        std::vector<unsigned char>& file)
{
    const int width = texture.levelWidth(level);
    const int height = texture.levelHeight(level);
    const int components = texture.getNumComponents();
    const bool redGreen = texture.getFormat() == GL_RG;
    const int written = redGreen ? 3 : components;
    const unsigned short* base =
        reinterpret_cast<const unsigned short*>(texture.pixels(level, layer));
    std::vector<unsigned short> upright(static_cast<size_t>(width) * height * written, 0);
    for (int y = 0; y < height; y++) {
        const int from = topFirst ? y : height - 1 - y;
        for (int x = 0; x < width; x++) {
            const unsigned short* in = base + (static_cast<size_t>(from) * width + x) * components;
            unsigned short* out = &upright[(static_cast<size_t>(y) * width + x) * written];
            for (int c = 0; c < components; c++)
                out[c] = in[c];
        }
    }
    vitrel::PixelRows rows;
    rows.pixels = reinterpret_cast<const unsigned char*>(upright.data());
    rows.width = width;
    rows.height = height;
    rows.components = written;
    rows.bitsPerChannel = 16;
    return vitrel::encodePng(rows, file);
}

// Returns the 8-bit picture convert writes as PNG or TGA: the image itself when it is plain,
// else an 8-bit copy of the chosen level and layer (red and green images get blue 0); null,
// with the reason on standard error, when it cannot be made.
std::unique_ptr<vitrel::Texture> eightBitPicture(std::unique_ptr<vitrel::Texture> texture,
                                                 int level, int layer, const std::string& name)
{
    const bool plain = texture->getChannelType() == vitrel::ChannelType::u8 &&
                       texture->getLayers() == 1 && level == 0 && texture->getFormat() != GL_RG;
    if (plain)
        return texture;
    vitrel::clearError();
    std::unique_ptr<vitrel::Texture> copy(vitrel::eightBitCopy(*texture, level, layer));
    if (!copy) {
        std::fprintf(stderr, "vitrel-image: %s: %s\n", name.c_str(), vitrel::lastError());
        return nullptr;
    }
    if (copy->getFormat() != GL_RG)
        return copy;
    std::unique_ptr<vitrel::Texture> rgb(new vitrel::Texture(copy->getWidth(), copy->getHeight(), 3));
    if (!rgb->getData())
        return nullptr;
    const size_t pixels = static_cast<size_t>(copy->getWidth()) * copy->getHeight();
    for (size_t i = 0; i < pixels; i++) {
        rgb->getData()[i * 3] = copy->getData()[i * 2];
        rgb->getData()[i * 3 + 1] = copy->getData()[i * 2 + 1];
        rgb->getData()[i * 3 + 2] = 0;
    }
    rgb->setDescription(copy->getDescription());
    return rgb;
}

// Returns face of the DDS cube map that name holds (the loader gives a cube map's first face
// alone), or null when name is no DDS cube map holding that face.
std::unique_ptr<vitrel::Texture> loadCubeFace(const std::string& name, const CommandLine& line)
{
    std::unique_ptr<vitrel::Data> data(vitrel::getFile(lookupName(name, line.format).c_str()));
    vitrel::Texture* faces[6] = {};
    vitrel::DdsLoader loader;
    if (!data || !loader.loadCubemap(*data, faces))
        return nullptr;
    std::unique_ptr<vitrel::Texture> kept[6];
    for (int i = 0; i < 6; i++)
        kept[i].reset(faces[i]);
    return std::move(kept[line.face]);
}

// Shows "vitrel-image: WHAT DONE of TOTAL" on one line of standard error when it is a
// terminal, the line ending once done reaches total.
void showProgress(const char* what, int done, int total)
{
    static const bool terminal = vitrel::platform::isTerminal(stderr);
    if (!terminal)
        return;
    std::fprintf(stderr, "\rvitrel-image: %s %d of %d", what, done, total);
    if (done >= total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void sheetProgress(int done, int total)
{
    showProgress("sheet: row", done, total);
}

// Converts one image to out in the format given (png, tga or pfm).
int convertOne(const std::string& name, const CommandLine& line, const std::string& out,
               const std::string& outputFormat)
{
    std::unique_ptr<vitrel::Texture> texture = load(name, line.format);
    if (!texture)
        return exitFailed;
    // A DDS cube map loads as its first face; --face asks for another of its six.
    CommandLine chosen = line;
    if (line.face > 0 && line.face < 6 && texture->getLayerKind() == vitrel::LayerKind::single) {
        if (std::unique_ptr<vitrel::Texture> face = loadCubeFace(name, line)) {
            texture = std::move(face);
            chosen.face = 0;
        }
    }
    if (texture->isCompressed()) {
        if (chosen.level > 0 || chosen.layer > 0 || chosen.face > 0) {
            std::fprintf(stderr, "vitrel-image: %s: only the top level of a compressed image "
                         "is converted\n", name.c_str());
            return exitFailed;
        }
        vitrel::clearError();
        texture.reset(vitrel::decompressTexture(*texture));
        if (!texture) {
            std::fprintf(stderr, "vitrel-image: %s: cannot decode: %s\n", shownName(name).c_str(),
                         vitrel::lastError());
            return exitFailed;
        }
    }
    const int layer = chosenLayer(*texture, name, chosen);
    if (layer < 0)
        return exitFailed;
    // Row 0 of an image is its bottom row, except from the DDS decoder, which keeps the
    // file's order (top first). The writers take the top row first.
    const bool topFirst = texture->getDescription().compare(0, 3, "DDS") == 0;
    if (!texture->getData()) {
        std::fprintf(stderr, "vitrel-image: %s has no pixels to convert\n", name.c_str());
        return exitFailed;
    }
    std::vector<unsigned char> file;
    if (outputFormat == "pfm" ||
        (outputFormat == "png" && texture->getChannelType() == vitrel::ChannelType::u16)) {
        const bool encoded =
            outputFormat == "pfm"
                ? encodeLayerAsPfm(*texture, line.level, layer, topFirst, file)
                : encodeLayerAsPng16(*texture, line.level, layer, topFirst, file);
        if (!encoded) {
            std::fprintf(stderr, "vitrel-image: %s cannot be encoded as %s\n", name.c_str(),
                         outputFormat.c_str());
            return exitFailed;
        }
        return writeOutput(out, file.data(), file.size()) ? 0 : exitFailed;
    }
    texture = eightBitPicture(std::move(texture), line.level, layer, name);
    if (!texture)
        return exitFailed;

    const int width = texture->getWidth();
    const int height = texture->getHeight();
    const int components = texture->getNumComponents();
    const bool shape = components >= 1 && components <= 4;
    const long long rowBytes = shape ? static_cast<long long>(width) * components : 0;
    if (!shape || width < 1 || height < 1 || !texture->getData() ||
        texture->getDataSize() < rowBytes * height) {
        std::fprintf(stderr, "vitrel-image: %s has no pixels to convert\n", shownName(name).c_str());
        return exitFailed;
    }
    const bool tga = outputFormat == "tga";
    if (tga && !vitrel::fitsTga(width, height)) {
        std::fprintf(stderr, "vitrel-image: %s is too large for TGA\n", shownName(name).c_str());
        return exitFailed;
    }

    const unsigned char* pixels = texture->getData();
    std::vector<unsigned char> upright(static_cast<size_t>(rowBytes * height));
    for (int y = 0; y < height; y++) {
        int from = topFirst ? y : height - 1 - y;
        std::memcpy(&upright[static_cast<size_t>(rowBytes * y)],
                    pixels + static_cast<size_t>(rowBytes * from), static_cast<size_t>(rowBytes));
    }

    const int written = narrowToGrey(upright, components);
    vitrel::PixelRows rows;
    rows.pixels = upright.data();
    rows.width = width;
    rows.height = height;
    rows.components = written;
    bool encoded = tga ? vitrel::encodeTga(rows, file) : vitrel::encodePng(rows, file);
    if (!encoded) {
        std::fprintf(stderr, "vitrel-image: %s cannot be encoded as %s: %s\n",
                     shownName(name).c_str(), outputFormat.c_str(), vitrel::lastError());
        return exitFailed;
    }
    return writeOutput(out, file.data(), file.size()) ? 0 : exitFailed;
}

// Converts NAME to OUT, or every NAME into the directory DIR.
int convert(const CommandLine& line)
{
    const std::string& outputFormat = line.outputFormat;
    const std::string& out = line.names.back();
    const std::vector<std::string> names(line.names.begin(), line.names.end() - 1);
    if (!line.intoDirectory)
        return convertOne(names[0], line, out, outputFormat);

    int status = 0;
    const bool slash = out.back() == '/' || out.back() == '\\';
    for (size_t i = 0; i < names.size(); i++) {
        std::string path = out + (slash ? "" : "/") + baseOf(names[i]) + "." + outputFormat;
        if (convertOne(names[i], line, path, outputFormat) != 0)
            status = exitFailed;
        showProgress("convert: image", static_cast<int>(i + 1), static_cast<int>(names.size()));
    }
    return status;
}

int raw(const CommandLine& line)
{
    std::unique_ptr<vitrel::Texture> texture = load(line.names[0], line.format);
    if (!texture)
        return exitFailed;
    long long size = texture->getData() ? texture->getDataSize() : 0;
    return writeOutput(line.names[1], texture->getData(), static_cast<size_t>(size > 0 ? size : 0))
               ? 0
               : exitFailed;
}

// Files up to this size are copied whole: a deflated member inflates fastest in one call
// (libdeflate), into a block of its size. Larger files go through a buffer of
// catBufferBytes, inflated as they are read (zlib), so that no file costs more memory than
// that.
const long long catWholeBytes = 256LL << 20;
const std::size_t catBufferBytes = std::size_t(1) << 20;

// Copies the stream to the open file out (standard output, or OUT) through one buffer; false
// with the complaint printed when a read or a write fails. A read that fails at the end (a
// member's CRC-32 mismatch) leaves what was copied before it, which the caller then removes.
bool copyStream(vitrel::FileStream& stream, std::FILE* out, const std::string& outName)
{
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[catBufferBytes]);
    if (!buffer) {
        std::fputs("vitrel-image: out of memory\n", stderr);
        return false;
    }
    for (;;) {
        const long long got = stream.read(buffer.get(), catBufferBytes);
        if (got < 0) {
            std::fprintf(stderr, "vitrel-image: %s\n", vitrel::lastError());
            return false;
        }
        if (got == 0)
            return true;
        errno = 0;
        if (std::fwrite(buffer.get(), static_cast<size_t>(got), 1, out) != 1) {
            cannotWrite(outName, errno);
            return false;
        }
    }
}

// Writes the stream to OUT ("-" for standard output) piece by piece. A file OUT that cannot
// be had whole is removed; on standard output the bytes before the failure have gone out, and
// the complaint and the exit status say that they are not to be trusted.
int catStreamed(vitrel::FileStream& stream, const std::string& out)
{
    if (out == "-") {
        bool ok = copyStream(stream, stdout, "standard output");
        errno = 0;
        if (std::fflush(stdout) != 0 && ok) {
            cannotWrite("standard output", errno);
            ok = false;
        }
        return ok ? 0 : exitFailed;
    }
    errno = 0;
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) {
        cannotWrite(out, errno);
        return exitFailed;
    }
    bool ok = copyStream(stream, file, out);
    errno = 0;
    if (std::fclose(file) != 0 && ok) {
        cannotWrite(out, errno);
        ok = false;
    }
    if (!ok)
        std::remove(out.c_str());
    return ok ? 0 : exitFailed;
}

int cat(const CommandLine& line)
{
    const std::string& name = line.names[0];
    if (name == "-") {
        std::vector<unsigned char> bytes;
        if (!readStandardInput(bytes))
            return exitFailed;
        return writeOutput(line.names[1], bytes.data(), bytes.size()) ? 0 : exitFailed;
    }
    vitrel::clearError();
    // One lookup: the stream tells the size, and a small file is then taken whole from it.
    std::unique_ptr<vitrel::FileStream> stream(vitrel::openFileStream(name.c_str()));
    if (stream && stream->size() > catWholeBytes)
        return catStreamed(*stream, line.names[1]);
    std::unique_ptr<vitrel::Data> data(stream ? stream->readWhole() : nullptr);
    if (!data) {
        std::string reason = vitrel::lastError();
        std::fprintf(stderr, "vitrel-image: %s\n",
                     reason.empty() ? (name + ": not found").c_str() : reason.c_str());
        return exitFailed;
    }
    if (!data->isOk() || data->getLength() < 0) {
        std::fprintf(stderr, "vitrel-image: %s: cannot read\n", name.c_str());
        return exitFailed;
    }
    size_t size = static_cast<size_t>(data->getLength());
    return writeOutput(line.names[1], size > 0 ? data->getPtrAt(0) : nullptr, size) ? 0
                                                                                     : exitFailed;
}

int ls(const CommandLine& line)
{
    const bool headed = line.sources.size() > 1;
    for (size_t i = 0; i < line.sources.size(); i++) {
        if (headed)
            std::printf("%s%s:\n", i > 0 ? "\n" : "", line.sources[i].path);
        std::vector<std::string> names;
        line.sources[i].source->list(names);
        for (const std::string& name : names)
            std::printf("%s\n", name.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : exitFailed;
}

const char* const faceNames[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

// Tells whether a sheet may hold another level 0 picture of the image's size; says why not.
bool withinSheetSource(const std::string& name, const vitrel::Texture& image, long long& pixels)
{
    const int layers = image.isCompressed() ? 1 : std::max(1, image.getLayers());
    pixels += static_cast<long long>(image.getWidth()) * image.getHeight() * layers;
    if (pixels <= vitrel::tools::maxSheetSourcePixels)
        return true;
    std::fprintf(stderr, "vitrel-image: %s: a sheet shows at most %lld pixels of level 0 in all\n",
                 shownName(name).c_str(), vitrel::tools::maxSheetSourcePixels);
    return false;
}

// Returns the name of a layer's row: empty for an image of one layer, the face of a cube map
// ("+X"), the cube and face of a cube-map array ("#1 +X"), else the layer's number ("#3").
std::string layerName(const vitrel::Texture& image, int layer)
{
    const vitrel::LayerKind kind = image.getLayerKind();
    if (kind == vitrel::LayerKind::single || image.getLayers() <= 1)
        return "";
    if (kind == vitrel::LayerKind::cubeMap)
        return faceNames[layer % 6];
    if (kind == vitrel::LayerKind::cubeArray)
        return "#" + std::to_string(layer / 6) + " " + faceNames[layer % 6];
    return "#" + std::to_string(layer);
}

// Gathers the rows of a sheet: one per face a DDS cube map stores, one per layer (array slice,
// cube face or depth slice) an image holds, else the image's own row.
bool sheetRows(const std::string& name, const std::string& format,
               std::vector<vitrel::tools::SheetRow>& rows)
{
    long long pixels = 0;
    const std::string lookup = lookupName(name, format);
    vitrel::Texture* slots[6] = {};
    if (vitrel::loadCubeMapFaces(lookup.c_str(), slots)) {
        std::unique_ptr<vitrel::Texture> faces[6];
        for (int i = 0; i < 6; i++)
            faces[i].reset(slots[i]);
        for (int i = 0; i < 6; i++) {
            if (faces[i] && !withinSheetSource(name, *faces[i], pixels))
                return false;
            rows.emplace_back();
            if (faces[i] && !vitrel::tools::rowOf(*faces[i], true, faceNames[i], rows.back())) {
                std::fprintf(stderr, "vitrel-image: %s: face %s: %s\n", shownName(name).c_str(),
                             faceNames[i], vitrel::lastError());
                return false;
            }
            if (!faces[i])
                rows.pop_back();
        }
        return true;
    }
    std::unique_ptr<vitrel::Texture> texture = load(name, format);
    if (!texture)
        return false;
    if (!withinSheetSource(name, *texture, pixels))
        return false;
    // Row 0 of an image is its bottom row, except from the DDS decoder.
    const bool topFirst = texture->getDescription().compare(0, 3, "DDS") == 0;
    const int layers = texture->isCompressed() ? 1 : std::max(1, texture->getLayers());
    for (int layer = 0; layer < layers; layer++) {
        rows.emplace_back();
        const std::string rowName = layerName(*texture, layer);
        if (!vitrel::tools::rowOf(*texture, topFirst, rowName, rows.back(), layer)) {
            std::fprintf(stderr, "vitrel-image: %s: %s\n", shownName(name).c_str(),
                         vitrel::lastError());
            return false;
        }
    }
    return true;
}

int sheet(const CommandLine& line)
{
    const std::string& name = line.names[0];
    const std::string& out = line.names[1];
    std::vector<vitrel::tools::SheetRow> rows;
    if (!sheetRows(name, line.format, rows))
        return exitFailed;
    vitrel::tools::Sheet sheet;
    if (!vitrel::tools::drawSheet(rows, sheet, sheetProgress)) {
        std::fprintf(stderr, "vitrel-image: %s: %s\n", shownName(name).c_str(),
                     vitrel::lastError());
        return exitFailed;
    }
    rows.clear();
    vitrel::PixelRows pixels;
    pixels.pixels = sheet.rgba.data();
    pixels.width = sheet.width;
    pixels.height = sheet.height;
    pixels.components = 3;
    // The sheet is opaque: its alpha goes, keeping the picture small.
    size_t count = static_cast<size_t>(sheet.width) * sheet.height;
    for (size_t i = 0; i < count; i++) {
        sheet.rgba[i * 3] = sheet.rgba[i * 4];
        sheet.rgba[i * 3 + 1] = sheet.rgba[i * 4 + 1];
        sheet.rgba[i * 3 + 2] = sheet.rgba[i * 4 + 2];
    }
    std::vector<unsigned char> file;
    if (!vitrel::encodePng(pixels, file)) {
        std::fprintf(stderr, "vitrel-image: %s: %s\n", out.c_str(), vitrel::lastError());
        return exitFailed;
    }
    if (!writeOutput(out, file.data(), file.size()))
        return exitFailed;
    if (out == "-")
        return 0;
    std::printf("%s: %dx%d, shrink %d\n", out.c_str(), sheet.width, sheet.height, sheet.shrink);
    for (const vitrel::tools::SheetCell& cell : sheet.cells)
        std::printf("%s at %d,%d\n", cell.label.c_str(), cell.x, cell.y);
    return std::fflush(stdout) == 0 ? 0 : exitFailed;
}

// Runs vitrel-view on the rest of the command line; its exit status, or 1 when it cannot run.
int view(const CommandLine& line)
{
    int status = vitrel::platform::runSiblingProgram("vitrel-view", line.names);
    if (status < 0) {
        std::fprintf(stderr, "vitrel-image: %s\n", vitrel::lastError());
        return exitFailed;
    }
    return status;
}

// Takes the command line apart into line. Returns 0 with done false when the command is to
// run; otherwise the exit status, done being set when --help or --version was answered.
int parse(int argc, char** argv, CommandLine& line, bool& done)
{
    done = false;
    if (argc < 2)
        return usageError("no command given");
    line.word = argv[1];
    bool known = false;
    for (const auto& entry : commands) {
        if (line.word == entry.word) {
            line.command = entry.command;
            known = true;
        }
    }

    // Options stand between the command word and the names; "--" ends them early, for a
    // name that begins with "--".
    // view hands the rest of the command line on unread.
    if (known && line.command == Command::view) {
        line.names.assign(argv + 2, argv + argc);
        return 0;
    }
    int at = known ? 2 : 1;
    while (at < argc && (std::strncmp(argv[at], "--", 2) == 0 || std::strcmp(argv[at], "-h") == 0)) {
        const std::string option = argv[at];
        if (option == "--") {
            at++;
            break;
        }
        if (option == "--help" || option == "-h") {
            std::fputs(helpText, stdout);
            done = true;
            return 0;
        }
        if (option == "--version") {
            std::printf("vitrel-image %s\n", VITREL_VERSION_STRING);
            done = true;
            return 0;
        }
        if (!known)
            break;
        const SourceKind* kind = findSourceKind(option);
        int* number = option == "--level" ? &line.level
                      : option == "--layer" ? &line.layer
                      : option == "--face"  ? &line.face
                                            : nullptr;
        if (!kind && !number && option != "--format")
            return usageError("unknown option '" + option + "'");
        if (at + 1 >= argc)
            return usageError(option + " needs an argument");
        if (kind)
            line.sources.push_back({kind, argv[at + 1]});
        else if (number && !parseIndex(argv[at + 1], number))
            return usageError(option + " needs a number from 0, not '" + argv[at + 1] + "'");
        else if (!number)
            line.format = lowerAscii(argv[at + 1]);
        at += 2;
    }
    if (!known)
        return usageError("unknown command '" + line.word + "'");
    line.names.assign(argv + at, argv + argc);
    return 0;
}

// Checks that the command has what it takes: NAMEs (OUT last for convert, raw and cat), "-"
// at most once among them, an output format for convert. Returns 0, or the usage status
// after saying what is wrong.
int check(CommandLine& line)
{
    const std::vector<std::string>& names = line.names;
    switch (line.command) {
    case Command::info:
        if (names.empty())
            return usageError("info needs at least one NAME");
        break;
    case Command::ls:
        if (!names.empty())
            return usageError("ls takes no NAME");
        if (line.sources.empty())
            return usageError("ls needs a source (--dir, --zip or --rar)");
        break;
    case Command::convert:
        if (names.size() < 2)
            return usageError("convert needs NAME and OUT");
        break;
    case Command::view:
        return 0;
    case Command::sheet:
        if (names.size() == 2 && names[1] != "-" && extensionOf(names[1]) != "png")
            return usageError("sheet writes PNG: OUT must end in .png or be -");
        [[fallthrough]];
    case Command::raw:
    case Command::cat:
        if (names.size() != 2)
            return usageError(line.word + " needs NAME and OUT");
        break;
    }
    const bool hasOut = line.command != Command::info && line.command != Command::ls;
    int standardInputs = 0;
    for (size_t i = 0; i + (hasOut ? 1 : 0) < names.size(); i++)
        standardInputs += names[i] == "-";
    if (standardInputs > 1)
        return usageError("- can stand for standard input once");
    if (standardInputs && line.command != Command::cat && line.format.empty())
        return usageError("- as NAME needs --format to say what standard input holds");
    line.readsStandardInput = standardInputs > 0;

    if (line.command == Command::convert) {
        const std::string& out = names.back();
        line.intoDirectory = names.size() > 2 || (out != "-" && isDirectory(out));
        if (names.size() > 2 && !isDirectory(out))
            return usageError("convert of several NAMEs needs DIR to be a directory");
        if (line.intoDirectory && standardInputs)
            return usageError("- cannot be converted into a directory");
        for (size_t i = 0; line.intoDirectory && i + 1 < names.size(); i++) {
            for (size_t j = 0; j < i; j++) {
                if (baseOf(names[j]) == baseOf(names[i]))
                    return usageError(names[j] + " and " + names[i] +
                                      " would be written to the same file");
            }
        }
        line.outputFormat = outputFormatFor(out, line.intoDirectory, line.format);
        if (line.outputFormat.empty())
            return usageError("OUT must end in .png or .tga, or --format must say png or tga");
    }

    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Files written to standard output are bytes, not text.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    vitrel::setMessageSink(toStandardError, nullptr);

    // Names are UTF-8 inside the framework, on every platform.
    std::vector<std::string> arguments = vitrel::platform::utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);

    CommandLine line;
    bool done = false;
    int status = parse(static_cast<int>(arguments.size()), pointers.data(), line, done);
    if (status != 0 || done)
        return status;

    status = check(line);
    if (status != 0)
        return status;

    // The viewer is a program of its own, so that the file commands never load the GL.
    if (line.command == Command::view)
        return view(line);
    if (line.readsStandardInput && line.command != Command::cat && !registerStandardInput(line))
        return exitFailed;
    if (!registerSources(line.sources))
        return exitFailed;

    switch (line.command) {
    case Command::info: return info(line);
    case Command::convert: return convert(line);
    case Command::raw: return raw(line);
    case Command::cat: return cat(line);
    case Command::ls: return ls(line);
    case Command::sheet: return sheet(line);
    case Command::view: return view(line);
    }
    return exitUsage;
}
