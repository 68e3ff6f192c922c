#include "platform/File.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace vitrel {
namespace platform {

namespace {

// Closes a directory stream when the listing ends, however it ends.
struct DirectoryStream {
    explicit DirectoryStream(const char* name) : stream(::opendir(name)) {}
    ~DirectoryStream()
    {
        if (stream)
            ::closedir(stream);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    DIR* stream;
};

// Tells what the entry at path is, following a symbolic link, and whether it is one.
DirectoryEntry describe(const std::string& path, const char* name)
{
    DirectoryEntry entry{name, FileKind::missing, false};
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return entry;
    entry.isLink = S_ISLNK(status.st_mode);
    entry.kind = entry.isLink ? fileKind(path.c_str())
               : S_ISREG(status.st_mode) ? FileKind::regular
               : S_ISDIR(status.st_mode) ? FileKind::directory
               : FileKind::other;
    return entry;
}

} // namespace

bool listDirectory(const char* name, std::vector<DirectoryEntry>& entries)
{
    if (!name)
        return false;
    DirectoryStream directory(name);
    if (!directory.stream)
        return false;
    std::string prefix = name;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::vector<DirectoryEntry> found;
    // readdir is safe here from several threads: each listing reads a stream of its own.
    while (const dirent* item = ::readdir(directory.stream)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        found.push_back(describe(prefix + item->d_name, item->d_name));
    }
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

} // namespace platform
} // namespace vitrel
