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

// The headers of a RAR 5 archive as the kit reads them: the main header's volume fields and
// every file header, in archive order. Service headers (comments, access lists, streams, the
// recovery record) are passed over with their data; any header may carry bytes after the
// fields this reader knows, as the format allows.

// One file header: the member it describes (name: UTF-8 as stored, "/" between directories,
// ";N" appended for an older version of a file; offset: where the header block starts;
// packedSize: its data area; method: the compression method, 0 stored) and what only this
// format records.
struct Rar5FileHeader {
    archive::ArchiveMember member;
    std::uint64_t dataAt = 0;        // where the data area starts
    std::uint64_t dictionary = 0;    // the dictionary size the packer used, in bytes
    unsigned algorithm = 0;          // the version of the packing algorithm (0 in RAR 5.0)
    bool solid = false;              // the data continues the stream of the packed member before
    bool sizeKnown = true;           // false when the archiver did not know the size
    bool directory = false;
    bool link = false;               // a redirection (link, junction, file copy) or a Unix link
    bool split = false;              // the data continues from or into another volume
    bool dataComplete = true;        // the data area lies wholly within the file
    bool hasBlake2 = false;          // the header holds the BLAKE2sp hash of the contents
    unsigned char blake2[32] = {};

    // Tells whether the header describes a plain file.
    bool isPlainFile() const { return !directory && !link; }
};

// Why the headers were not read.
enum class Rar5Refusal {
    none,
    notRar5,          // no RAR 5 signature at the start
    encryptedHeaders, // the headers after the signature are encrypted
    laterVolume,      // a volume other than the first of a multi-volume archive
};

// The archive's headers.
struct Rar5Headers {
    std::vector<Rar5FileHeader> files;
    bool volume = false;             // one volume of a multi-volume archive
    bool laterVolume = false;        // a volume other than the first
    std::uint64_t volumeNumber = 0;  // its number, counted from 0 (the first volume)
};

// Reads the headers of the RAR 5 archive into headers, through a buffer, up to the end of
// archive header, the end of the file or the first damaged header (a header whose CRC-32
// does not match, or whose fields do not fit, ends the walk). Returns why the archive was not
// read, or none.
Rar5Refusal readRar5Headers(const archive::ByteSource& archive, Rar5Headers& headers);

} // namespace rar
} // namespace vitrel
