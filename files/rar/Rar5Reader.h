#pragma once

#include "files/rar/RarKit.h"

#include <memory>

namespace vitrel {
namespace archive {
class ByteSource;
}
namespace rar {

// The RAR kit's reader of RAR 5 archives, over libarchive with only its RAR 5 reader enabled:
// normal and solid archives, stored and packed members. The kit reads the file headers itself
// (Rar5Headers.h) and checks what libarchive leaves unchecked: the CRC-32 and byte count of
// every member, and encryption. Directories and links are not members. libarchive runs under a
// UTF-8 locale switched for the calling thread only (platform/ThreadLocale.h).

// Reads the file headers of the RAR 5 archive whose bytes are given (opened from location)
// into a new archive; null, with a reason naming the archive, when it is not a RAR 5 archive
// the kit reads or has encrypted headers.
std::unique_ptr<RarArchive> openRar5Archive(const archive::ByteSource& bytes,
                                            const archive::ArchiveLocation& location);

} // namespace rar
} // namespace vitrel
