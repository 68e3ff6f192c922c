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

// The RAR kit's reader of archives in the RAR 1.5 to 4 format: the kit walks the headers
// (Rar4Headers.h), copies stored members and unpacks the RAR 1.5 method (Rar15Unpacker.h);
// libunarr unpacks the 2.0 and 2.9 methods (UnarrUnpacker.h). Normal and solid archives.
// Directories and links are not members.

// Lists the archive's members in archive order into members; false, with a reason naming
// archiveName, when the archive's signature or main header is missing or damaged, or its
// headers are encrypted. Members after a damaged header are not listed.
bool listRar4Members(const archive::ByteSource& archive, const std::string& archiveName,
                     std::vector<RarEntry>& members);

// Extracts the first member whose name matches memberName into a new block from the C heap
// (owned by the caller, freed with std::free, one zero byte after the contents) and sets size.
// Returns null, with size 0 and a reason, when the member is absent, encrypted, split across
// volumes, too large, damaged, fails its CRC-32, or is packed in a way the kit cannot unpack.
void* extractRar4Member(const archive::ByteSource& archive, const std::string& archiveName,
                        const std::string& memberName, std::uint32_t& size);

} // namespace rar
} // namespace vitrel
