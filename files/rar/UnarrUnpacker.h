#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

class MemberBlock;

// The RAR kit's use of libunarr: unpacking members packed with the methods of RAR 2.0 and 2.9
// (format versions 2.0, 2.6, 2.9 and 3.6). The kit hands it an archive in memory that holds
// the member (and, for a solid archive, the members before it) and reads every header itself.
// libunarr runs confined (platform/LibraryGuard.h): what it prints goes to the kit's debug
// log, and what it may allocate is bounded by what it is to produce.

// Tells whether libunarr unpacks members of this format version.
bool unarrUnpacks(unsigned char version);

// Tells whether libunarr can be used here: it can be loaded (it is, on the first question)
// and confined.
bool unarrAvailable();

// Unpacks the member whose file header starts at entryOffset in the archive of size bytes at
// archive into out, the member's stated size. producedBytes is what libunarr will unpack on
// the way (the member, and in a solid archive the members before it); its allocations are
// bounded by it. Returns false when libunarr cannot be confined, does not find the member
// there, or fails to unpack it whole (its CRC-32 included).
bool unpackWithUnarr(const unsigned char* archive, std::size_t size, long long entryOffset,
                     std::uint64_t producedBytes, MemberBlock& out);

} // namespace rar
} // namespace vitrel
