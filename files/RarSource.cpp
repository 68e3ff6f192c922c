#include "files/RarSource.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/rar/RarKit.h"

namespace vitrel {

RarSource::RarSource(const std::string& fileName) : fileName(fileName)
{
    RarMember* first = nullptr;
    int count = listRarMembers(this->fileName.c_str(), &first);
    takeMembers(first, count);
}

RarSource::RarSource(const void* block, std::size_t size, const std::string& name)
    : fileName(name), block(block), blockSize(size)
{
    RarMember* first = nullptr;
    int count = listRarMembers(block, size, &first);
    takeMembers(first, count);
}

RarSource::~RarSource() = default;

void RarSource::takeMembers(RarMember* first, int count)
{
    if (!first) {
        broken = true;
        prefixError(fileName.c_str());
        return;
    }
    const RarMember* member = first;
    for (int i = 0; i < count && member; ++i, member = member->next)
        members.push_back(*member);
    freeRarMembers(first);
}

Data* RarSource::getFile(const std::string& name)
{
    void* contents = nullptr;
    unsigned int size = 0;
    bool extracted = block ? extractRarMember(&contents, &size, name.c_str(), block, blockSize, "")
                           : extractRarMember(&contents, &size, name.c_str(), fileName.c_str(), "");
    if (!extracted) {
        prefixError(fileName.c_str());
        return nullptr;
    }
    return new Data(contents, static_cast<int>(size), true);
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
