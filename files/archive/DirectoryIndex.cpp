#include "files/archive/DirectoryIndex.h"

namespace vitrel {
namespace archive {

namespace {

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

void DirectoryIndex::build(const std::vector<ArchiveMember>& members) const
{
    directories.reserve(members.size());
    for (const ArchiveMember& member : members) {
        const std::string& name = member.name;
        // Each slash ends a directory of the name; a name ending in one is a directory itself.
        for (std::size_t at = 1; at < name.size(); at++) {
            if (isSlash(name[at]) && !isSlash(name[at - 1]))
                directories.add(name.substr(0, at), 0);
        }
    }
}

bool DirectoryIndex::holds(const std::string& name, const std::vector<ArchiveMember>& members) const
{
    std::size_t length = name.size();
    while (length > 0 && isSlash(name[length - 1]))
        length--;
    if (length == 0 || members.empty())
        return false;
    std::call_once(built, [this, &members] { build(members); });
    return directories.find(length == name.size() ? name : name.substr(0, length)) >= 0;
}

} // namespace archive
} // namespace vitrel
