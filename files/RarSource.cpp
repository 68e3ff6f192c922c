#include "files/RarSource.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/rar/RarKit.h"

namespace vitrel {

RarSource::RarSource(const std::string& fileName) : fileName(fileName)
{
    RarMember* first = nullptr;
    int count = listRarMembers(this->fileName.c_str(), &first);
    if (!first) {
        broken = true;
        return;
    }
    const RarMember* member = first;
    for (int i = 0; i < count && member; ++i, member = member->next)
        members.push_back({member->name, member->size});
    freeRarMembers(first);
}

RarSource::~RarSource() = default;

Data* RarSource::getFile(const std::string& name)
{
    void* block = nullptr;
    unsigned int size = 0;
    if (!extractRarMember(&block, &size, name.c_str(), fileName.c_str(), ""))
        return nullptr;
    return new Data(block, static_cast<int>(size), true);
}

bool addRarSource(const char* fileName)
{
    if (!fileName)
        return false;
    return addSource(new RarSource(fileName));
}

} // namespace vitrel
