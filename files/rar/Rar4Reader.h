#pragma once

#include "files/rar/RarKit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace rar {

class ArchiveBytes;

// The RAR kit's reader of archives in the RAR 1.5 to 4 format: libunarr walks the headers and
// unpacks members packed with the 2.0 and 2.9 methods; the kit reads each file header itself,
// copies stored members and unpacks the RAR 1.5 method (Rar15Unpacker.h). Normal and solid
// archives. Directories and links are not members. libunarr runs confined: its diagnostics go
// to the kit's debug log and its allocations for a member are bounded by the member's size.

// Lists the archive's members in archive order into members; false, with a reason, when the
// archive cannot be opened or is not one libunarr reads. Members after a damaged header are
// not listed.
bool listRar4Members(const ArchiveBytes& archive, std::vector<RarEntry>& members);

// Extracts the first member whose name matches memberName into a new block from the C heap
// (owned by the caller, freed with std::free, one zero byte after the contents) and sets size.
// Returns null, with size 0 and a reason, when the member is absent, encrypted, split across
// volumes, too large, damaged, fails its CRC-32, or is packed in a way the kit cannot unpack.
void* extractRar4Member(const ArchiveBytes& archive, const std::string& memberName,
                        std::uint32_t& size);

} // namespace rar
} // namespace vitrel
