#include "files/rar/ArchiveBytes.h"

#include "platform/File.h"

#include <cstring>

namespace vitrel {
namespace rar {

std::unique_ptr<ArchiveBytes> ArchiveBytes::openFile(const char* path)
{
    std::unique_ptr<platform::File> file = path ? platform::openFile(path) : nullptr;
    if (!file)
        return nullptr;
    return std::unique_ptr<ArchiveBytes>(new ArchiveBytes(std::move(file), path));
}

ArchiveBytes::ArchiveBytes(const void* block, std::size_t size)
    : bytes(static_cast<const unsigned char*>(block)), length(block ? static_cast<long long>(size) : 0)
{
}

ArchiveBytes::ArchiveBytes(std::unique_ptr<platform::File> opened, const char* path)
    : file(std::move(opened)), length(file->size()), filePath(path)
{
}

ArchiveBytes::~ArchiveBytes() = default;

long long ArchiveBytes::readSome(long long offset, void* buffer, std::size_t count) const
{
    if (offset < 0 || offset > length)
        return -1;
    long long available = length - offset;
    long long wanted = static_cast<long long>(count) < available ? static_cast<long long>(count)
                                                                 : available;
    if (file)
        return file->readAt(offset, buffer, wanted);
    if (wanted > 0)
        std::memcpy(buffer, bytes + offset, static_cast<std::size_t>(wanted));
    return wanted;
}

bool ArchiveBytes::read(long long offset, void* buffer, std::size_t count) const
{
    return readSome(offset, buffer, count) == static_cast<long long>(count);
}

} // namespace rar
} // namespace vitrel
