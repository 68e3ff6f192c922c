#pragma once

#include "files/rar/RarKit.h"

#include <memory>

namespace vitrel {
namespace archive {
class ByteSource;
}
namespace rar {

// The RAR kit's reader of archives in the RAR 1.5 to 4 format: the kit walks the headers once
// (Rar4Headers.h), copies stored members and unpacks the RAR 1.5, 2.0 and 2.9 methods. Normal
// and solid archives; in a solid archive the state of the stream after the latest member
// unpacked is kept, so the next member of the same stream continues from it. Directories and
// links are not members.

// Reads the headers of the archive whose bytes are given (opened from location) into a new
// archive. Returns null, with a reason naming the archive, when its signature or main header is
// missing or damaged, its headers are encrypted, it is a later volume of a multi-volume
// archive, or it holds no member.
std::unique_ptr<RarArchive> openRar4Archive(const archive::ByteSource& bytes,
                                            const archive::ArchiveLocation& location);

} // namespace rar
} // namespace vitrel
