#include "files/RarSource.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/archive/ArchiveError.h"
#include "files/rar/RarKit.h"

namespace vitrel {

RarSource::RarSource(const std::string& fileName)
    : location(archive::ArchiveLocation::inFile(fileName))
{
    listMembers();
}

RarSource::RarSource(const void* block, std::size_t size, const std::string& name)
    : location(archive::ArchiveLocation::inMemory(block, size, name))
{
    listMembers();
}

RarSource::~RarSource() = default;

void RarSource::listMembers()
{
    RarMember* first = nullptr;
    const int count = listRarMembers(location, &first);
    if (!first) {
        broken = true;
        return;
    }
    members.reserve(static_cast<std::size_t>(count));
    index.reserve(static_cast<std::size_t>(count));
    const RarMember* member = first;
    for (int i = 0; i < count && member; ++i, member = member->next) {
        index.add(member->name, members.size());
        members.push_back(*member);
    }
    freeRarMembers(first);
}

Data* RarSource::getFile(const std::string& name)
{
    if (index.find(name) < 0) {
        // Not held here: the lookup goes on, the reason left as it was, unless the name is a
        // directory of the archive.
        if (directories.holds(name, members))
            archive::failMember(location.name(), name, "is a directory");
        return nullptr;
    }
    void* contents = nullptr;
    unsigned int size = 0;
    if (!extractRarMember(&contents, &size, name.c_str(), location, ""))
        return nullptr;
    return new Data(contents, static_cast<int>(size), true);
}

void RarSource::list(std::vector<std::string>& names) const
{
    for (const RarEntry& member : members)
        names.push_back(member.name);
}

std::string RarSource::getName() const
{
    return location.name();
}

bool addRarSource(const char* fileName)
{
    if (!fileName)
        return false;
    return addSource(new RarSource(fileName));
}

bool addRarSource(const void* block, std::size_t size, const char* name)
{
    if (!block)
        return false;
    return addSource(new RarSource(block, size, name ? name : ""));
}

} // namespace vitrel
