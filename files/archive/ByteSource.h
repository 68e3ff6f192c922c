#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vitrel {
namespace archive {

// The bytes of an archive, read at offsets: from a file of the file system or from a block in
// memory, so that an archive reader never knows which. Reading changes no shared position, so
// one ByteSource may serve several threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The number of bytes, fixed while the source lives.
    virtual long long size() const = 0;

    // Reads up to count bytes at offset into buffer; returns the bytes read (fewer only at the
    // end), or -1 when the read fails or offset is negative.
    virtual long long readAt(long long offset, void* buffer, long long count) const = 0;

    // The bytes themselves when they are a block in memory (size() of them), so that a reader
    // may use them in place; null for a file.
    virtual const unsigned char* block() const { return nullptr; }

    // Reads exactly count bytes at offset into buffer; false when they are not all there.
    bool readWhole(long long offset, void* buffer, long long count) const
    {
        return readAt(offset, buffer, count) == count;
    }

    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
};

// Where an archive lives: a named file, opened anew for every use so that the archive is
// never held open between uses, or a block in memory that the caller keeps valid. Carries the
// name that the archive's messages give.
class ArchiveLocation {
public:
    // An archive file, opened by fileName exactly as given.
    static ArchiveLocation inFile(const std::string& fileName);

    // An archive held in memory; the block is not copied and must outlive every use.
    static ArchiveLocation inMemory(const void* block, std::size_t size, const std::string& name);

    // The file name, or the name given with the block.
    const std::string& name() const { return displayName; }

    // Opens the archive's bytes; null when the file cannot be opened (not a regular file,
    // missing, unreadable). A block in memory always opens.
    std::unique_ptr<ByteSource> open() const;

private:
    std::string displayName;
    bool isMemory = false;
    const unsigned char* block = nullptr;  // the bytes of an archive in memory
    std::size_t blockSize = 0;
};

} // namespace archive
} // namespace vitrel
