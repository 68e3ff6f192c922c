#include "files/DirectorySource.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/Path.h"

namespace vitrel {

DirectorySource::DirectorySource(const std::string& path) : path(path)
{
}

Data* DirectorySource::getFile(const std::string& name)
{
    std::string fullName = joinPath(path, name);
    if (!fileExists(fullName.c_str()))
        return nullptr;
    return new Data(fullName.c_str());
}

} // namespace vitrel
