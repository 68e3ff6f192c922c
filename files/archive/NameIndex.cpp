#include "files/archive/NameIndex.h"

namespace vitrel {
namespace archive {

std::string foldName(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return key;
}

void NameIndex::add(const std::string& name, std::size_t index)
{
    indices.emplace(foldName(name), index);  // keeps an earlier member of the same key
}

long NameIndex::find(const std::string& name) const
{
    auto found = indices.find(foldName(name));
    return found == indices.end() ? -1 : static_cast<long>(found->second);
}

} // namespace archive
} // namespace vitrel
