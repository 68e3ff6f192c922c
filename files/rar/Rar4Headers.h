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

// The headers of an archive in the RAR 1.5 to 4 format, as the kit reads them itself: the
// main header's flags and every file header, in archive order, with the member's name turned
// into UTF-8.

// One file header: the member it describes (offset: where the header starts; method: 0x30
// stored, 0x31 to 0x35 packed; encrypted from the flags) and what only this format records.
struct Rar4FileHeader {
    archive::ArchiveMember member;
    long long dataAt = 0;         // where the packed data starts
    unsigned flags = 0;
    unsigned char version = 0;    // format version needed to unpack, 10 × major + minor
    bool plainFile = true;        // not a directory, link or device
    bool dataComplete = true;     // the packed data lies wholly within the archive

    bool isSplit() const { return flags & 0x03; }
    bool continuesFromEarlierVolume() const { return flags & 0x01; }
    bool isStored() const { return member.method == 0x30; }
    // The member continues the data of the packed member before it.
    bool continuesSolid() const { return flags & 0x10; }
};

// What the walk found.
struct Rar4Headers {
    unsigned mainFlags = 0;
    std::vector<Rar4FileHeader> files;
    // The volume's number (0 for the first) from the end-of-archive header, or -1 when the
    // archive records none.
    int volumeNumber = -1;

    // Every member continues the data of the one before it.
    bool isSolid() const { return mainFlags & 0x08; }
    bool hasEncryptedHeaders() const { return mainFlags & 0x80; }
    // The archive is a volume of a multi-volume archive, but not its first.
    bool isLaterVolume() const;
};

// Why an archive's headers cannot be read at all.
enum class Rar4Refusal {
    none,
    notRar4,          // the signature is missing
    damaged,          // the main header is missing, cut short or fails its CRC
    encryptedHeaders, // the headers after the main header are encrypted
};

// Reads the archive's headers through a buffer, up to the end-of-archive header, the end of the
// archive or the first damaged header (one cut short or whose CRC does not match), which ends
// the walk. A file header whose data runs past the archive's end is the last one read, its
// data marked incomplete. Returns why nothing can be read, or Rar4Refusal::none.
Rar4Refusal readRar4Headers(const archive::ByteSource& archive, Rar4Headers& headers);

// Returns the name of a file header's name field as UTF-8: the Unicode name when the field
// holds one, the bytes themselves when they are UTF-8, otherwise the bytes read in the DOS code
// page 437; backslashes become slashes.
std::string rar4MemberName(const std::string& field, bool unicodeFlag);

} // namespace rar
} // namespace vitrel
