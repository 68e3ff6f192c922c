#include "texture/LoaderRegistry.h"
#include "core/Error.h"
#include "core/Messages.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "texture/TextureLoader.h"
#include "texture/decoders/BmpLoader.h"
#include "texture/decoders/DdsLoader.h"
#include "texture/decoders/JpegLoader.h"
#include "texture/decoders/PngLoader.h"
#include "texture/decoders/TgaLoader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace vitrel {

namespace {

const size_t maxKeyLength = 127;

// The registry: lower-case extension to decoder. It does not own the decoders, which are
// never deleted; the map itself is never destroyed either, so that they stay reachable
// (and usable from other objects' destructors) until the process is gone.
std::map<std::string, TextureLoader*>& loaders()
{
    static auto* registry = new std::map<std::string, TextureLoader*>;
    return *registry;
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

} // namespace

bool registerLoader(const char* ext, TextureLoader* loader)
{
    if (!ext || !loader || std::strlen(ext) > maxKeyLength)
        return false;
    return loaders().emplace(lowerAscii(ext), loader).second;
}

void registerBuiltinLoaders()
{
    // Once per process, and safe when several threads make their first lookup at once.
    static const bool registered = [] {
        // A refused built-in decoder (its key was taken first) is not the registry's: delete
        // it.
        const std::pair<const char*, TextureLoader*> builtin[] = {
            {"bmp", new BmpLoader},  {"dds", new DdsLoader}, {"jpg", new JpegLoader},
            {"jpeg", new JpegLoader}, {"png", new PngLoader}, {"tga", new TgaLoader},
        };
        for (const auto& entry : builtin) {
            if (!registerLoader(entry.first, entry.second))
                delete entry.second;
        }
        return true;
    }();
    (void)registered;
}

Texture* loadTexture(const char* fileName)
{
    registerBuiltinLoaders();
    if (!fileName)
        return nullptr;

    const char* dot = std::strrchr(fileName, '.');
    if (!dot || std::strlen(dot) > maxKeyLength) {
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

    auto found = loaders().find(lowerAscii(dot + 1));
    if (found == loaders().end()) {
        setError("%s: no decoder is registered for \"%s\"", fileName, dot + 1);
        printMessage(MessageStream::error, "No loader for %s !!!\n", fileName);
        return nullptr;
    }
    // Emptied first, so that a decoder that gives up without saying why is told apart.
    clearError();
    // The file's block is the registry's own, so the decoder may take it for the image.
    Texture* texture = found->second->loadConsuming(*data);
    if (!texture) {
        if (*lastError() == '\0')
            setError("the decoder refused the file");
        prefixError(fileName);
        printMessage(MessageStream::error, "No loader for %s !!!\n", fileName);
    }
    return texture;
}

} // namespace vitrel
