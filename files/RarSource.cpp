#include "files/RarSource.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/archive/ArchiveError.h"
#include "files/rar/RarKit.h"

namespace vitrel {

namespace {

const std::vector<RarEntry> noMembers;

} // namespace

RarSource::RarSource(const std::string& fileName)
    : archiveName(fileName), archive(rar::openRarArchive(archive::ArchiveLocation::inFile(fileName))),
      broken(!archive)
{
}

RarSource::RarSource(const void* block, std::size_t size, const std::string& name)
    : archiveName(name),
      archive(rar::openRarArchive(archive::ArchiveLocation::inMemory(block, size, name))),
      broken(!archive)
{
}

RarSource::~RarSource() = default;

const std::vector<RarEntry>& RarSource::getMembers() const
{
    return archive ? archive->members() : noMembers;
}

Data* RarSource::getFile(const std::string& name)
{
    const long member = archive ? archive->find(name) : -1;
    if (member < 0) {
        // Not held here: the lookup goes on, the reason left as it was, unless the name is a
        // directory of the archive.
        if (archive && directories.holds(name, archive->members()))
            archive::failMember(archiveName, name, "is a directory");
        return nullptr;
    }
    rar::ExtractedMember contents;
    if (!archive->extract(static_cast<std::size_t>(member), contents))
        return nullptr;
    const int size = static_cast<int>(contents.size());
    return new Data(contents.release(), size, true);
}

void RarSource::list(std::vector<std::string>& names) const
{
    for (const RarEntry& member : getMembers())
        names.push_back(member.name);
}

std::string RarSource::getName() const
{
    return archiveName;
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
