#include "files/FileLookup.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileSource.h"
#include "files/Path.h"
#include "platform/File.h"
#include "texture/LoaderRegistry.h"

#include <string>
#include <vector>

namespace vitrel {

namespace {

// The registered sources, in the order of registration. Sources are never destroyed, and
// neither is the list: it keeps them reachable until the process is gone, so leak checkers
// do not take a registered source for a lost one.
std::vector<FileSource*>& fileSources()
{
    static auto* sources = new std::vector<FileSource*>;
    return *sources;
}

// Names the places a lookup looked in, for the reason of a name not found.
std::string placesLookedIn(const std::vector<FileSource*>& sources)
{
    std::string places = "the working directory";
    for (const FileSource* source : sources)
        places += ", " + source->getName();
    return places;
}

// Asks each source in turn for the name. A source that holds the name but cannot deliver it
// says why; the first such reason is kept, and otherwise the reason is that the name is a
// directory of the working directory (directoryHere) or that nothing holds it.
Data* getFromSources(const char* fileName, bool directoryHere)
{
    const std::vector<FileSource*>& sources = fileSources();
    const std::string name = fileName;
    const std::string before = lastError();
    std::string firstReason;
    for (FileSource* source : sources) {
        clearError();
        if (Data* data = source->getFile(name)) {
            setError("%s", before.c_str());  // a lookup that succeeds leaves the reason alone
            return data;
        }
        if (firstReason.empty())
            firstReason = lastError();
    }
    if (!firstReason.empty())
        setError("%s", firstReason.c_str());
    else if (directoryHere)
        setError("%s: is a directory", fileName);
    else
        setError("%s: not found (looked in %s)", fileName, placesLookedIn(sources).c_str());
    return nullptr;
}

} // namespace

bool fileExists(const char* fileName)
{
    if (!fileName)
        return false;
    std::string name = fileName;
    toPlatformSeparators(name);
    return platform::fileKind(name.c_str()) != platform::FileKind::missing;
}

Data* getFile(const char* fileName)
{
    registerBuiltinLoaders();
    if (!fileName) {
        setError("getFile: no file name");
        return nullptr;
    }
    // A directory is no file: for it, as for a missing name, the sources are asked.
    std::string name = fileName;
    toPlatformSeparators(name);
    platform::FileKind kind = platform::fileKind(name.c_str());
    if (kind != platform::FileKind::missing && kind != platform::FileKind::directory)
        return new Data(fileName);
    return getFromSources(fileName, kind == platform::FileKind::directory);
}

bool addSource(FileSource* source)
{
    if (!source) {
        setError("addSource: no source");
        return false;
    }
    if (!source->isOk()) {
        delete source;
        return false;
    }
    fileSources().push_back(source);
    return true;
}

bool addDirectorySource(const char* path)
{
    if (!path) {
        setError("addDirectorySource: no path");
        return false;
    }
    return addSource(new DirectorySource(path));
}

} // namespace vitrel
