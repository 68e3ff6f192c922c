#pragma once

#include "files/rar/RarKit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace archive {
class ByteSource;
}
namespace rar {

// The RAR kit's reader of RAR 5 archives, over libarchive with only its RAR 5 reader enabled:
// normal and solid archives, stored and packed members. The kit reads the file headers itself
// (Rar5Headers.h) and checks what libarchive leaves unchecked: the CRC-32 and byte count of
// every member, and encryption. Directories and links are not members. libarchive runs under a
// UTF-8 locale switched for the calling thread only (platform/ThreadLocale.h). Failures set
// a reason naming archiveName in lastError().

// Lists the archive's members in archive order into members; false when the archive cannot be
// opened, is not a RAR 5 archive libarchive reads, or has encrypted headers.
bool listRar5Members(const archive::ByteSource& archive, const std::string& archiveName,
                     std::vector<RarEntry>& members);

// Extracts the first member whose name matches memberName into a new block from the C heap
// (owned by the caller, freed with std::free, one zero byte after the contents) and sets size.
// Returns null, with size 0, when the member is absent, encrypted, split across volumes, of
// unknown or too large a size, damaged, fails its CRC-32, or libarchive cannot unpack it.
void* extractRar5Member(const archive::ByteSource& archive, const std::string& archiveName,
                        const std::string& memberName, std::uint32_t& size);

} // namespace rar
} // namespace vitrel
