#include "files/FileLookup.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/DirectorySource.h"
#include "files/FileSource.h"
#include "files/FileStream.h"
#include "files/Path.h"
#include "platform/File.h"
#include "texture/LoaderRegistry.h"

#include <memory>
#include <string>
#include <utility>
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

// Asks each source in turn for the name, through open (a source's getFile or openStream). A
// source that holds the name but cannot deliver it says why; the first such reason is kept,
// and otherwise the reason is that the name is a directory of the working directory
// (directoryHere) or that nothing holds it.
template <typename Result, typename Open>
Result* askSources(const char* fileName, bool directoryHere, Open open)
{
    const std::vector<FileSource*>& sources = fileSources();
    const std::string name = fileName;
    const std::string before = lastError();
    std::string firstReason;
    for (FileSource* source : sources) {
        clearError();
        if (Result* result = open(*source, name)) {
            setError("%s", before.c_str());  // a lookup that succeeds leaves the reason alone
            return result;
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

// A regular file of the file system, read at offsets as it is asked for.
class PlainFileStream : public FileStream {
public:
    PlainFileStream(std::unique_ptr<platform::File> file, const char* name)
        : file(std::move(file)), name(name)
    {
    }

    long long read(void* buffer, std::size_t count) override
    {
        const long long got = failed ? -1 : file->readAt(position, buffer, static_cast<long long>(count));
        if (got < 0) {
            failed = true;
            setError("%s: cannot be read", name.c_str());
            return -1;
        }
        position += got;
        return got;
    }

    long long size() const override { return file ? file->size() : 0; }

    Data* readWhole() override
    {
        if (position > 0 || failed) {
            setError("%s: the stream was read from already", name.c_str());
            return nullptr;
        }
        failed = true;
        file.reset();
        return new Data(name.c_str());
    }

private:
    std::unique_ptr<platform::File> file;
    std::string name;
    long long position = 0;
    bool failed = false;
};

// Tells whether a name of this kind is one the file system answers for: anything but a
// missing name or a directory, for which the sources are asked.
bool inFileSystem(platform::FileKind kind)
{
    return kind != platform::FileKind::missing && kind != platform::FileKind::directory;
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
    const platform::FileKind kind = platform::fileKind(name.c_str());
    if (inFileSystem(kind))
        return new Data(fileName);
    return askSources<Data>(fileName, kind == platform::FileKind::directory,
                            [](FileSource& source, const std::string& wanted) {
                                return source.getFile(wanted);
                            });
}

FileStream* openFileStream(const char* fileName)
{
    registerBuiltinLoaders();
    if (!fileName) {
        setError("openFileStream: no file name");
        return nullptr;
    }
    std::string name = fileName;
    toPlatformSeparators(name);
    const platform::FileKind kind = platform::fileKind(name.c_str());
    if (inFileSystem(kind)) {
        std::unique_ptr<platform::File> file = platform::openFile(name.c_str());
        if (!file) {
            setError("%s: cannot be opened", fileName);
            return nullptr;
        }
        return new PlainFileStream(std::move(file), fileName);
    }
    return askSources<FileStream>(fileName, kind == platform::FileKind::directory,
                                  [](FileSource& source, const std::string& wanted) {
                                      return source.openStream(wanted);
                                  });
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
