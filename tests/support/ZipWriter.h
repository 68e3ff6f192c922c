#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrel {
namespace test {

// One member of an archive made by ZipWriter. By default every header field is what the
// contents call for; each override writes the given value instead, so that a test can make
// exactly the damage it means.
struct ZipMember {
    std::string name;
    std::string contents;            // the uncompressed bytes
    std::uint16_t method = 0;        // 0 stored, 8 deflated (with zlib), other: data as given
    std::optional<std::string> data; // member data written in place of the compressed contents
    std::uint16_t flags = 0;
    std::string localExtra;          // extra field of the local header
    std::string centralExtra;        // extra field of the central header
    std::string comment;             // file comment of the central header
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint32_t> localHeaderOffset;
    std::optional<std::string> centralName;  // the name in the central header, if it differs
    // Writes both sizes and the offset as ZIP64 markers in the central header, with their
    // values in a ZIP64 extra field ahead of centralExtra; bigSize replaces the uncompressed one.
    bool zip64 = false;
    std::optional<std::uint64_t> bigSize;
};

// Writes ZIP archives in memory: local headers with the member data, then the central
// directory, then the end record with the archive comment.
class ZipWriter {
public:
    // Adds a member and returns it for further changes (valid until the next add).
    ZipMember& add(const std::string& name, const std::string& contents, std::uint16_t method = 0);

    // The archive's bytes.
    std::string bytes() const;

    // Offset of the central directory in bytes().
    std::uint32_t centralDirectoryOffset() const;

    std::string prefix;   // bytes before the first local header
    std::string comment;  // the archive comment (at most 65,535 bytes)
    std::string trailer;  // bytes after the end record, which no tool writes
    // Writes a ZIP64 end record and its locator before the end record, whose directory offset,
    // size and counts are then markers.
    bool zip64End = false;

private:
    std::vector<ZipMember> members;
};

// Returns the raw deflate stream (no zlib header) of bytes, compressed at the given level.
std::string deflateRaw(const std::string& bytes, int level = 6);

// Returns the CRC-32 of bytes.
std::uint32_t crcOf(const std::string& bytes);

} // namespace test
} // namespace vitrel
