#pragma once

#include "files/rar/RarSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {
namespace rar {

// The RAR kit's reader of archives in the RAR 1.5 to 4 format, over libunarr: normal and solid
// archives, members stored or packed with the 2.0 and 2.9 methods (the 1.5 method is not
// unpacked). Directories and links are not members. Callers hold the kit's lock: libunarr's
// diagnostics are routed through the process's stderr variable while a call runs.

// Lists the archive's members in archive order into members; false when the archive cannot be
// opened or is not one libunarr reads. Members after a damaged header are not listed.
bool listRar4Members(const char* archivePath, std::vector<MemberInfo>& members);

// Extracts the first member whose name matches memberName into a new block from the C heap
// (owned by the caller, freed with std::free, one zero byte after the contents) and sets size.
// Returns null, with size 0, when the member is absent, encrypted, split across volumes, too
// large, damaged, fails its CRC-32, or libunarr cannot unpack it.
void* extractRar4Member(const char* archivePath, const std::string& memberName,
                        std::uint32_t& size);

} // namespace rar
} // namespace vitrel
