#pragma once

#include "files/rar/RarKit.h"

#include <memory>

namespace vitrel {
namespace archive {
class ByteSource;
}
namespace rar {

// The RAR kit's reader of RAR 5 archives: normal and solid archives, stored members and
// members packed with the RAR 5 method (Rar5Unpacker.h), each checked against its CRC-32 and,
// where the archive stores one, its BLAKE2sp hash (Blake2sp.h). The headers are read once
// (Rar5Headers.h). Directories and links are not members. Encrypted members, members split
// across volumes, members packed with a later algorithm than RAR 5.0's and members whose
// dictionary exceeds 256 MiB are refused, each with its reason.

// Reads the headers of the RAR 5 archive whose bytes are given (opened from location) into a
// new archive; null, with a reason naming the archive, when it is not a RAR 5 archive the kit
// reads, has encrypted headers or is a later volume of a multi-volume archive.
std::unique_ptr<RarArchive> openRar5Archive(const archive::ByteSource& bytes,
                                            const archive::ArchiveLocation& location);

} // namespace rar
} // namespace vitrel
