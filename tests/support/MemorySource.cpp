#include "support/MemorySource.h"

#include "files/Data.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {
namespace test {

MemorySource::MemorySource(
    std::initializer_list<std::pair<const std::string, std::string>> files)
    : files(files)
{
}

Data* MemorySource::getFile(const std::string& name)
{
    {
        std::lock_guard<std::mutex> hold(askedLock);
        asked.push_back(name);
    }
    auto found = files.find(name);
    if (found == files.end())
        return nullptr;
    const std::string& bytes = found->second;
    void* block = std::malloc(bytes.size() + 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return new Data(block, static_cast<int>(bytes.size()), true);
}

std::string takeBytes(Data* data)
{
    std::unique_ptr<Data> owned(data);
    if (!owned)
        return "(null)";
    if (!owned->isOk())
        return "(not ok)";
    if (owned->getLength() < 1)
        return "";
    return std::string(reinterpret_cast<const char*>(owned->getPtrAt(0)),
                       static_cast<size_t>(owned->getLength()));
}

} // namespace test
} // namespace vitrel
