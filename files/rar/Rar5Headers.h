#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace rar {

class ArchiveBytes;

// The file headers of a RAR 5 archive as the kit reads them itself. libarchive unpacks RAR 5
// members but, in the version Debian ships, neither checks the CRC-32 of stored members nor
// the count of their bytes, nor refuses encrypted members; these headers tell the kit what to
// check.

// One file header, in archive order.
struct Rar5FileHeader {
    std::string name;                // UTF-8 as stored, "/" between directories
    std::uint64_t unpackedSize = 0;
    bool sizeKnown = true;           // false when the archiver did not know the size
    bool hasCrc = false;
    std::uint32_t crc = 0;           // CRC-32 of the unpacked data, when hasCrc
    bool directory = false;
    bool link = false;               // a redirection (link, junction, file copy) or a Unix link
    bool encrypted = false;
    bool split = false;              // the data continues from or into another volume
    bool dataComplete = true;        // the data area lies wholly within the file

    // Tells whether the header describes a plain file.
    bool isPlainFile() const { return !directory && !link; }
};

// Reads the file headers of the RAR 5 archive into headers, up to the end of archive
// header, the end of the file or the first damaged header (a header whose CRC-32 does not match
// ends the walk, as it ends libarchive's). Returns false when the archive does not start with the RAR 5 signature, or has encrypted headers.
bool readRar5FileHeaders(const ArchiveBytes& archive, std::vector<Rar5FileHeader>& headers);

} // namespace rar
} // namespace vitrel
