#include "texture/LoaderRegistry.h"
#include "core/Error.h"
#include "core/Messages.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "texture/TextureLoader.h"
#include "texture/decoders/BmpLoader.h"
#include "texture/decoders/DdsLoader.h"
#include "texture/decoders/GifLoader.h"
#include "texture/decoders/HdrLoader.h"
#include "texture/decoders/KtxLoader.h"
#include "texture/decoders/JpegLoader.h"
#include "texture/decoders/PfmLoader.h"
#include "texture/decoders/PngLoader.h"
#include "texture/decoders/PnmLoader.h"
#include "texture/decoders/PsdLoader.h"
#include "texture/decoders/TgaLoader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vitrel {

namespace {

const size_t maxKeyLength = 127;

// A registered decoder and the test of its signature (null for a format without one).
struct Entry {
    TextureLoader* loader;
    SignatureTest signature;
};

// The registry: lower-case extension to decoder. It does not own the decoders, which are
// never deleted; the map itself is never destroyed either, so that they stay reachable
// (and usable from other objects' destructors) until the process is gone.
std::map<std::string, Entry>& loaders()
{
    static auto* registry = new std::map<std::string, Entry>;
    return *registry;
}

// The extensions of the decoders that gave a signature test, in registration order: the order
// in which a file's bytes are tried.
std::vector<std::string>& signatureOrder()
{
    static auto* order = new std::vector<std::string>;
    return *order;
}

// Folds the ASCII letters A to Z to a to z and leaves every other byte.
std::string lowerAscii(const char* text)
{
    std::string key = text;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// The signatures of the built-in formats. TGA has none: it is found by extension only.
bool startsWith(const unsigned char* bytes, size_t length, const char* signature, size_t size)
{
    return length >= size && std::memcmp(bytes, signature, size) == 0;
}

bool isPng(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "\x89PNG\r\n\x1a\n", 8);
}

bool isJpeg(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "\xFF\xD8\xFF", 3);
}

bool isBmp(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "BM", 2);
}

bool isDds(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "DDS ", 4);
}

bool isHdr(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "#?RADIANCE\n", 11) || startsWith(bytes, length, "#?RGBE\n", 7);
}

bool isPfm(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "PF", 2) || startsWith(bytes, length, "Pf", 2);
}

// "P1" to "P7" and the white space that must follow, lest any text starting "P1" be taken.
bool isPnm(const unsigned char* bytes, size_t length)
{
    return length >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           std::strchr(" \t\n\r\v\f", bytes[2]) && bytes[2] != '\0';
}

bool isGif(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "GIF87a", 6) || startsWith(bytes, length, "GIF89a", 6);
}

bool isPsd(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "8BPS", 4);
}

bool isKtx(const unsigned char* bytes, size_t length)
{
    return startsWith(bytes, length, "\xABKTX 11\xBB\r\n\x1A\n", 12);
}

// Returns the first decoder, other than skip, whose signature the bytes carry; null when none.
const Entry* decoderBySignature(const Data& data, const Entry* skip)
{
    const unsigned char* bytes = data.getPtrAt(0);
    size_t length = static_cast<size_t>(data.getLength());
    for (const std::string& key : signatureOrder()) {
        const Entry& entry = loaders().at(key);
        if (&entry != skip && entry.loader != (skip ? skip->loader : nullptr) &&
            entry.signature(bytes, length))
            return &entry;
    }
    return nullptr;
}

// Chooses the decoder of a file: the extension's, unless its signature test says the bytes
// are not its format and another decoder's signature matches them; without a decoder for the
// extension, the one whose signature matches. Sets fallback to a decoder to try when the
// extension's own, which has no signature to check, refuses the file. Null when no decoder
// takes the file.
const Entry* chooseDecoder(const Data& data, const Entry* named, const Entry*& fallback)
{
    fallback = nullptr;
    const Entry* sniffed = decoderBySignature(data, named);
    if (!named)
        return sniffed;
    if (!named->signature) {
        fallback = sniffed;
        return named;
    }
    if (named->signature(data.getPtrAt(0), static_cast<size_t>(data.getLength())) || !sniffed)
        return named;
    return sniffed;
}

// Decodes data with entry's decoder; with keepData, without letting it take or change the
// bytes, so that another decoder can be tried after it.
Texture* decodeWith(const Entry& entry, Data& data, bool keepData)
{
    data.seekAbs(0);
    clearError();
    Texture* texture = keepData ? entry.loader->load(data) : entry.loader->loadConsuming(data);
    if (!texture && *lastError() == '\0')
        setError("the decoder refused the file");
    return texture;
}

} // namespace

bool registerLoader(const char* ext, TextureLoader* loader, SignatureTest signature)
{
    if (!ext || !loader || std::strlen(ext) > maxKeyLength)
        return false;
    std::string key = lowerAscii(ext);
    if (!loaders().emplace(key, Entry{loader, signature}).second)
        return false;
    if (signature)
        signatureOrder().push_back(key);
    return true;
}

void registerBuiltinLoaders()
{
    // Once per process, and safe when several threads make their first lookup at once.
    static const bool registered = [] {
        // One line a format, with its signature test where it has one (a later format adds
        // its line here). A refused built-in decoder (its key was taken first) is not the
        // registry's: delete it.
        const struct {
            const char* ext;
            TextureLoader* loader;
            SignatureTest signature;
        } builtin[] = {
            {"bmp", new BmpLoader, isBmp},   {"dds", new DdsLoader, isDds},
            {"jpg", new JpegLoader, isJpeg}, {"jpeg", new JpegLoader, isJpeg},
            {"png", new PngLoader, isPng},   {"tga", new TgaLoader, nullptr},
            {"hdr", new HdrLoader, isHdr},   {"pfm", new PfmLoader, isPfm},
            {"pnm", new PnmLoader, isPnm},   {"pbm", new PnmLoader, isPnm},
            {"pgm", new PnmLoader, isPnm},   {"ppm", new PnmLoader, isPnm},
            {"pam", new PnmLoader, isPnm},   {"gif", new GifLoader, isGif},
            {"psd", new PsdLoader, isPsd},
            {"ktx", new KtxLoader, isKtx},
        };
        for (const auto& entry : builtin) {
            if (!registerLoader(entry.ext, entry.loader, entry.signature))
                delete entry.loader;
        }
        return true;
    }();
    (void)registered;
}

Texture* loadTexture(const char* fileName)
{
    return loadTexture(fileName, nullptr);
}

Texture* loadTexture(const char* fileName, const char* formatExt)
{
    registerBuiltinLoaders();
    if (!fileName)
        return nullptr;

    const char* dot = std::strrchr(fileName, '.');
    if (formatExt && std::strlen(formatExt) <= maxKeyLength &&
        (!dot || loaders().count(lowerAscii(dot + 1)) == 0))
        dot = nullptr;
    else
        formatExt = nullptr;
    if (!formatExt && (!dot || std::strlen(dot) > maxKeyLength)) {
        setError(dot ? "%s: the extension is too long to choose a decoder by"
                     : "%s: the name has no extension to choose a decoder by",
                 fileName);
        return nullptr;
    }

    std::unique_ptr<Data> data(getFile(fileName));
    if (!data || data->getLength() < 1) {
        if (data)
            setError("%s: the file is empty", fileName);
        printMessage(MessageStream::error, "Cannot load \"%s\"\n", fileName);
        return nullptr;
    }

    const char* ext = formatExt ? formatExt : dot + 1;
    auto found = loaders().find(lowerAscii(ext));
    const Entry* named = found == loaders().end() ? nullptr : &found->second;
    const Entry* fallback = nullptr;
    const Entry* chosen = chooseDecoder(*data, named, fallback);
    if (!chosen) {
        setError("%s: no decoder is registered for \"%s\"", fileName, ext);
        printMessage(MessageStream::error, "No loader for %s !!!\n", fileName);
        return nullptr;
    }
    // The file's block is the registry's own, so the decoder may take it for the image.
    Texture* texture = decodeWith(*chosen, *data, fallback != nullptr);
    if (!texture && fallback) {
        std::string firstReason = lastError();
        texture = decodeWith(*fallback, *data, false);
        if (!texture)
            setError("%s", firstReason.c_str());
    }
    if (!texture) {
        prefixError(fileName);
        printMessage(MessageStream::error, "%s\n", lastError());
    }
    return texture;
}

} // namespace vitrel
