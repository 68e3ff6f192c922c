#pragma once

#include "files/archive/ArchiveMember.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace archive {
class ByteSource;
}
namespace rar {

// The file headers of a RAR 5 archive as the kit reads them itself. libarchive unpacks RAR 5
// members but, in the version Debian ships, neither checks the CRC-32 of stored members nor
// the count of their bytes, nor refuses encrypted members; these headers tell the kit what to
// check.

// One file header, in archive order: the member it describes (name: UTF-8 as stored, "/"
// between directories; offset: where the header block starts; packedSize: its data area;
// method: the compression method, 0 stored) and what only this format records.
struct Rar5FileHeader {
    archive::ArchiveMember member;
    bool sizeKnown = true;           // false when the archiver did not know the size
    bool directory = false;
    bool link = false;               // a redirection (link, junction, file copy) or a Unix link
    bool split = false;              // the data continues from or into another volume
    bool dataComplete = true;        // the data area lies wholly within the file

    // Tells whether the header describes a plain file.
    bool isPlainFile() const { return !directory && !link; }
};

// Reads the file headers of the RAR 5 archive into headers, up to the end of archive
// header, the end of the file or the first damaged header (a header whose CRC-32 does not match
// ends the walk, as it ends libarchive's). Returns false when the archive does not start with the RAR 5 signature, or has encrypted headers.
bool readRar5FileHeaders(const archive::ByteSource& archive, std::vector<Rar5FileHeader>& headers);

} // namespace rar
} // namespace vitrel
