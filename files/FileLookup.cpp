#include "files/FileLookup.h"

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
    if (!fileName)
        return nullptr;
    if (fileExists(fileName))
        return new Data(fileName);
    std::string name = fileName;
    for (FileSource* source : fileSources()) {
        if (Data* data = source->getFile(name))
            return data;
    }
    return nullptr;
}

bool addSource(FileSource* source)
{
    if (!source)
        return false;
    if (!source->isOk()) {
        delete source;
        return false;
    }
    fileSources().push_back(source);
    return true;
}

bool addDirectorySource(const char* path)
{
    if (!path)
        return false;
    return addSource(new DirectorySource(path));
}

} // namespace vitrel
