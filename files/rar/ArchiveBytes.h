#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vitrel {
namespace platform {
class File;
}
namespace rar {

// The bytes of one archive as the RAR kit reads them: an open platform file, or a block in
// memory that the caller owns and keeps valid while this object lives.
class ArchiveBytes {
public:
    // Opens the regular file at path; null when it cannot be opened.
    static std::unique_ptr<ArchiveBytes> openFile(const char* path);

    // Wraps the caller's block, which is not copied.
    ArchiveBytes(const void* block, std::size_t size);

    ~ArchiveBytes();

    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;

    // The archive's size in bytes.
    long long size() const { return length; }

    // Reads exactly count bytes at offset; false when they are not all there.
    bool read(long long offset, void* buffer, std::size_t count) const;

    // Reads up to count bytes at offset; returns how many were read, or -1 on failure.
    long long readSome(long long offset, void* buffer, std::size_t count) const;

    // The block for an archive in memory, or null for a file.
    const unsigned char* block() const { return bytes; }

    // The path of an archive file, or "" for a block.
    const std::string& path() const { return filePath; }

private:
    ArchiveBytes(std::unique_ptr<platform::File> file, const char* path);

    std::unique_ptr<platform::File> file;
    const unsigned char* bytes = nullptr;
    long long length = 0;
    std::string filePath;
};

} // namespace rar
} // namespace vitrel
