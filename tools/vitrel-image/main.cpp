// vitrel-image: uses the framework on files from the command line. Every name goes through
// getFile and loadTexture, so the tool sees exactly what a program using the framework sees.
//
//   vitrel-image info [SOURCES] NAME...       one line per image on standard output
//   vitrel-image convert [SOURCES] NAME OUT   the image as a PNG or TGA file, upright
//   vitrel-image raw [SOURCES] NAME OUT       the image's bytes as it holds them
//   vitrel-image cat [SOURCES] NAME OUT       the bytes of the file the lookup finds
//
// SOURCES are --dir DIR, --zip FILE and --rar FILE options, registered in the order given
// before any lookup; the working directory is always asked first.
// Exit status: 0 on success, 1 when a name cannot be loaded or found or OUT cannot be
// written, 2 for a wrong command line.

#include "PngWriter.h"
#include "TgaWriter.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/RarSource.h"
#include "files/ZipSource.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const usageLine =
    "usage: vitrel-image info [--dir DIR|--zip FILE|--rar FILE]... NAME... | "
    "vitrel-image convert|raw|cat [--dir DIR|--zip FILE|--rar FILE]... NAME OUT\n";

const int exitFailed = 1;
const int exitUsage = 2;

enum class Command { info, convert, raw, cat };

// The options that register a source: each with its add function and what the argument
// must be, for the message when it is refused.
struct SourceKind {
    const char* option;
    bool (*add)(const char* path);
    const char* what;
};

const SourceKind sourceKinds[] = {
    {"--dir", vitrel::addDirectorySource, "a directory"},
    {"--zip", vitrel::addZipSource, "a ZIP archive"},
    {"--rar", vitrel::addRarSource, "a RAR archive"},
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

// A source given on the command line: its kind and its argument.
struct SourceOption {
    const SourceKind* kind;
    const char* path;
};

// Prints the reason and the usage line on standard error; returns the usage exit status.
int usageError(const std::string& reason)
{
    std::fprintf(stderr, "vitrel-image: %s\n", reason.c_str());
    std::fputs(usageLine, stderr);
    return exitUsage;
}

// Returns the text after the last dot of name, folded to lower case, as the registry picks
// its decoder; empty when there is no dot.
std::string extensionOf(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    std::string ext = dot ? dot + 1 : "";
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// Writes size bytes to the file path; a file that was opened but not completely written is
// removed.
bool writeBytes(const char* path, const unsigned char* bytes, size_t size)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = size == 0 || std::fwrite(bytes, size, 1, file) == 1;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path);
    return ok;
}

// Registers the sources in command-line order; a refused one stops the tool.
bool registerSources(const std::vector<SourceOption>& sources)
{
    for (const SourceOption& source : sources) {
        if (!source.kind->add(source.path)) {
            std::fprintf(stderr, "vitrel-image: cannot use %s as %s\n", source.path,
                         source.kind->what);
            return false;
        }
    }
    return true;
}

int info(const std::vector<const char*>& names)
{
    int status = 0;
    for (const char* name : names) {
        std::unique_ptr<vitrel::Texture> texture(vitrel::loadTexture(name));
        if (!texture) {
            std::printf("%s: cannot load\n", name);
            status = exitFailed;
            continue;
        }
        std::printf("%s: %dx%d, %d components, format 0x%04x", name, texture->getWidth(),
                    texture->getHeight(), texture->getNumComponents(),
                    static_cast<unsigned>(texture->getFormat()));
        if (texture->isCompressed())
            std::printf(", compressed, %d levels", texture->getLevels());
        std::printf("\n");
    }
    return status;
}

// Loads name for convert and raw; prints why not on standard error.
std::unique_ptr<vitrel::Texture> load(const char* name)
{
    std::unique_ptr<vitrel::Texture> texture(vitrel::loadTexture(name));
    if (!texture)
        std::fprintf(stderr, "vitrel-image: cannot load %s\n", name);
    return texture;
}

int convert(const char* name, const char* out)
{
    std::unique_ptr<vitrel::Texture> texture = load(name);
    if (!texture)
        return exitFailed;
    if (texture->isCompressed()) {
        texture.reset(vitrel::decompressTexture(*texture));
        if (!texture) {
            std::fprintf(stderr, "vitrel-image: %s: cannot decode: %s\n", name,
                         vitrel::lastError());
            return exitFailed;
        }
    }

    const int width = texture->getWidth();
    const int height = texture->getHeight();
    const int components = texture->getNumComponents();
    const bool shape = components == 1 || components == 3 || components == 4;
    const long long rowBytes = shape ? static_cast<long long>(width) * components : 0;
    if (!shape || width < 1 || height < 1 || !texture->getData() ||
        texture->getDataSize() < rowBytes * height) {
        std::fprintf(stderr, "vitrel-image: %s has no pixels to convert\n", name);
        return exitFailed;
    }
    const bool tga = extensionOf(out) == "tga";
    if (tga && !vitrel::tools::fitsTga(width, height)) {
        std::fprintf(stderr, "vitrel-image: %s is too large for TGA\n", name);
        return exitFailed;
    }

    // Row 0 of an image is its bottom row, except from the DDS decoder, which keeps the
    // file's order (top first). The writers take the top row first.
    const bool topFirst = extensionOf(name) == "dds";
    const unsigned char* pixels = texture->getData();
    std::vector<unsigned char> upright(static_cast<size_t>(rowBytes * height));
    for (int y = 0; y < height; y++) {
        int from = topFirst ? y : height - 1 - y;
        std::memcpy(&upright[static_cast<size_t>(rowBytes * y)],
                    pixels + static_cast<size_t>(rowBytes * from), static_cast<size_t>(rowBytes));
    }

    bool written = tga ? vitrel::tools::writeTga(out, upright.data(), width, height, components)
                       : vitrel::tools::writePng(out, upright.data(), width, height, components);
    if (!written) {
        std::fprintf(stderr, "vitrel-image: cannot write %s\n", out);
        return exitFailed;
    }
    return 0;
}

int raw(const char* name, const char* out)
{
    std::unique_ptr<vitrel::Texture> texture = load(name);
    if (!texture)
        return exitFailed;
    long long size = texture->getData() ? texture->getDataSize() : 0;
    if (!writeBytes(out, texture->getData(), static_cast<size_t>(size > 0 ? size : 0))) {
        std::fprintf(stderr, "vitrel-image: cannot write %s\n", out);
        return exitFailed;
    }
    return 0;
}

int cat(const char* name, const char* out)
{
    std::unique_ptr<vitrel::Data> data(vitrel::getFile(name));
    if (!data) {
        std::fprintf(stderr, "vitrel-image: %s not found\n", name);
        return exitFailed;
    }
    if (!data->isOk() || data->getLength() < 0) {
        std::fprintf(stderr, "vitrel-image: cannot read %s\n", name);
        return exitFailed;
    }
    size_t size = static_cast<size_t>(data->getLength());
    if (!writeBytes(out, size > 0 ? data->getPtrAt(0) : nullptr, size)) {
        std::fprintf(stderr, "vitrel-image: cannot write %s\n", out);
        return exitFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usageError("no command given");
    const std::string word = argv[1];
    if (word == "--help" || word == "-h") {
        std::fputs(usageLine, stdout);
        return 0;
    }

    Command command;
    if (word == "info")
        command = Command::info;
    else if (word == "convert")
        command = Command::convert;
    else if (word == "raw")
        command = Command::raw;
    else if (word == "cat")
        command = Command::cat;
    else
        return usageError("unknown command '" + word + "'");

    // Options stand between the command word and the names; "--" ends them early, for a
    // name that begins with "--".
    std::vector<SourceOption> sources;
    int at = 2;
    while (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
        const std::string option = argv[at];
        if (option == "--") {
            at++;
            break;
        }
        const SourceKind* kind = findSourceKind(option);
        if (!kind)
            return usageError("unknown option '" + option + "'");
        if (at + 1 >= argc)
            return usageError(option + " needs an argument");
        sources.push_back({kind, argv[at + 1]});
        at += 2;
    }
    std::vector<const char*> names(argv + at, argv + argc);

    if (command == Command::info) {
        if (names.empty())
            return usageError("info needs at least one NAME");
    } else if (names.size() != 2) {
        return usageError(word + " needs NAME and OUT");
    }
    if (command == Command::convert) {
        std::string ext = extensionOf(names[1]);
        if (ext != "png" && ext != "tga")
            return usageError("OUT must end in .png or .tga");
    }

    if (!registerSources(sources))
        return exitFailed;

    switch (command) {
    case Command::info: return info(names);
    case Command::convert: return convert(names[0], names[1]);
    case Command::raw: return raw(names[0], names[1]);
    case Command::cat: return cat(names[0], names[1]);
    }
    return exitUsage;
}
