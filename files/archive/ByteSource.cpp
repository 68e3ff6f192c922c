#include "files/archive/ByteSource.h"

#include "platform/File.h"

#include <cstring>

namespace vitrel {
namespace archive {

namespace {

// A file of the file system, through the platform's file seam.
class FileBytes : public ByteSource {
public:
    explicit FileBytes(std::unique_ptr<platform::File> file) : file(std::move(file)) {}

    long long size() const override { return file->size(); }

    long long readAt(long long offset, void* buffer, long long count) const override
    {
        return file->readAt(offset, buffer, count);
    }

private:
    std::unique_ptr<platform::File> file;
};

// A block in memory that someone else owns.
class MemoryBytes : public ByteSource {
public:
    MemoryBytes(const unsigned char* block, std::size_t size) : bytes(block), length(size) {}

    long long size() const override { return static_cast<long long>(length); }

    long long readAt(long long offset, void* buffer, long long count) const override
    {
        if (offset < 0 || count < 0)
            return -1;
        if (offset >= size() || count == 0)
            return 0;
        long long n = count < size() - offset ? count : size() - offset;
        std::memcpy(buffer, bytes + offset, static_cast<std::size_t>(n));
        return n;
    }

    const unsigned char* block() const override { return bytes; }

private:
    const unsigned char* bytes;
    std::size_t length;
};

} // namespace

ArchiveLocation ArchiveLocation::inFile(const std::string& fileName)
{
    ArchiveLocation location;
    location.displayName = fileName;
    return location;
}

ArchiveLocation ArchiveLocation::inMemory(const void* block, std::size_t size,
                                          const std::string& name)
{
    ArchiveLocation location;
    location.displayName = name;
    location.isMemory = true;
    location.block = static_cast<const unsigned char*>(block);
    location.blockSize = block ? size : 0;
    return location;
}

std::unique_ptr<ByteSource> ArchiveLocation::open() const
{
    if (isMemory)
        return std::make_unique<MemoryBytes>(block, blockSize);
    std::unique_ptr<platform::File> file = platform::openFile(displayName.c_str());
    if (!file)
        return nullptr;
    return std::make_unique<FileBytes>(std::move(file));
}

} // namespace archive
} // namespace vitrel
