#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vitrel {
namespace bench {

using Bytes = std::vector<unsigned char>;

// One ZIP archive kept open by one library, read member by member. Each implementation reads
// the archive from the same file on disk.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;

    // Tells whether the archive opened and its directory was read.
    virtual bool isOk() const = 0;

    // Reads the named member whole into a new block and frees it; with out not null the
    // contents are also copied into *out. False when the member cannot be read.
    virtual bool read(const std::string& name, Bytes* out) = 0;
};

// Opens the archive and reads its directory, then closes it again; false when that fails.
bool openOurs(const std::string& path);
bool openLibzip(const std::string& path);
bool openPhysfs(const std::string& path);

// Readers for the archive at path: our ZIP source, libzip, PhysicsFS, and the floor, which
// finds the member in a directory read once and inflates it with raw zlib calls.
std::unique_ptr<ArchiveReader> oursReader(const std::string& path);
std::unique_ptr<ArchiveReader> libzipReader(const std::string& path);
std::unique_ptr<ArchiveReader> physfsReader(const std::string& path);
std::unique_ptr<ArchiveReader> inflateFloorReader(const std::string& path);

// The CRC-32 the archive's directory gives for the named member; false when not found.
bool directoryCrc(const std::string& path, const std::string& name, unsigned long& crc);

} // namespace bench
} // namespace vitrel
