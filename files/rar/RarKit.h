#pragma once

#include <cstdint>
#include <string>

namespace vitrel {

// The RAR extraction kit: lists the members of a RAR archive and extracts one member into
// memory. Archives in the RAR 1.5 to 4 format are read by libunarr, RAR 5 archives by
// libarchive; the kit picks by the signature at the start of the file. Normal and solid
// archives are read, members stored or packed with the methods of RAR 2.0 and later (the RAR
// 1.5 method is not unpacked). Self-extracting and header-encrypted archives are not read; of a
// multi-volume archive, only the members held whole in the one volume are extracted. Members
// are never decrypted. Only plain files are members: directories and links are not, nor are
// members larger than 2^31 - 2 bytes or, in RAR 5, members whose size the archiver did not
// record.
//
// The kit prints nothing: what libunarr would print goes to the kit's debug log. Its
// operations take a lock of their own, so calls from several threads run one at a time.

// One member in the chain handed out by listRarMembers.
struct RarMember {
    std::string name;          // as the archive names it, UTF-8, "/" between directories
    std::uint32_t size = 0;    // unpacked size in bytes
    RarMember* next = nullptr; // the next member in archive order, or null
};

// Lists the members of the archive at archivePath, in archive order, and returns their count.
// Sets *first to the first of a chain of that many records (freed with freeRarMembers), or to
// null, returning 0, when the archive cannot be opened, is not an archive the kit reads, or
// holds no member.
int listRarMembers(const char* archivePath, RarMember** first);

// Frees every record of a chain from listRarMembers; null is allowed.
void freeRarMembers(RarMember* first);

// Extracts the first member whose name matches memberName (ASCII letters in any case, slash and
// backslash alike) from the archive at archivePath. On success sets *block to a new block from
// the C heap holding exactly the member's bytes followed by one zero byte (the caller frees it
// with std::free), *size to the member's size, and returns true. Otherwise sets *block to null
// and *size to 0 and returns false: the member is absent, encrypted, damaged, fails its CRC-32,
// is packed in a way the kit does not unpack, or is too large. The password is there for the
// form of the operation: nothing is decrypted, so encrypted members fail whatever it is.
bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const char* archivePath, const char* password);

// Returns the latest few kilobytes of the kit's debug log: the libraries' diagnostics and the
// reasons extractions failed. Nothing in the framework reads it; it is there for a developer.
std::string rarKitDebugLog();

} // namespace vitrel
