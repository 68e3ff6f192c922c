#include "files/DirectorySource.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/Path.h"
#include "platform/File.h"

#include <algorithm>

namespace vitrel {

namespace {

// Directories nested deeper than this are not listed: no real tree of textures goes so deep.
constexpr int deepestListing = 64;

// Appends the files below directory (a platform path) to names, each as prefix + its name.
void listFiles(const std::string& directory, const std::string& prefix, int depth,
               std::vector<std::string>& names)
{
    std::vector<platform::DirectoryEntry> entries;
    if (depth > deepestListing || !platform::listDirectory(directory.c_str(), entries))
        return;
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
                  return a.name < b.name;
              });
    for (const platform::DirectoryEntry& entry : entries) {
        if (entry.kind == platform::FileKind::regular)
            names.push_back(prefix + entry.name);
        else if (entry.kind == platform::FileKind::directory && !entry.isLink)
            listFiles(joinPath(directory, entry.name), prefix + entry.name + "/", depth + 1, names);
    }
}

} // namespace

DirectorySource::DirectorySource(const std::string& path) : path(path)
{
}

Data* DirectorySource::getFile(const std::string& name)
{
    std::string fullName = joinPath(path, name);
    toPlatformSeparators(fullName);
    platform::FileKind kind = platform::fileKind(fullName.c_str());
    if (kind == platform::FileKind::missing)
        return nullptr;
    if (kind == platform::FileKind::directory) {
        setError("%s: is a directory", fullName.c_str());
        return nullptr;
    }
    return new Data(fullName.c_str());
}

void DirectorySource::list(std::vector<std::string>& names) const
{
    std::string root = path.empty() ? "." : path;
    toPlatformSeparators(root);
    listFiles(root, "", 0, names);
}

std::string DirectorySource::getName() const
{
    return path.empty() ? "the working directory" : path;
}

} // namespace vitrel
