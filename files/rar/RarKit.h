#pragma once

#include "files/RarEntry.h"
#include "files/archive/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vitrel {

// The RAR extraction kit: lists the members of a RAR archive and extracts one member into
// memory. The archive is a file named by its path or a block in memory. The kit picks the
// reader by the signature at the start of the archive:
// - RAR 1.5 to 4: the kit reads the headers itself (Rar4Headers.h), copies stored members and
//   unpacks the RAR 1.5 method itself (Rar15Unpacker.h); libunarr unpacks the methods of RAR
//   2.0 and 2.9 (UnarrUnpacker.h), from memory, shown only the member it is to unpack (and the
//   members before it in a solid archive).
// - RAR 5: the kit reads the file headers itself (Rar5Headers.h); libarchive unpacks.
// Normal and solid archives are read. Self-extracting and header-encrypted archives are not
// read; of a multi-volume archive, only the members held whole in the one volume are
// extracted. Members are never decrypted. Only plain files are members: directories and links
// are not, nor are members larger than 2^31 - 2 bytes or, in RAR 5, members whose size the
// archiver did not record. Every member's CRC-32 is checked.
//
// Every failure sets the calling thread's lastError() to a reason in the archive kit's words
// (files/archive/ArchiveError.h) naming the archive (its path, or the name given with the
// block), the member where one is concerned, and what is wrong: "pack.rar: a.txt: CRC-32
// mismatch", "pack.rar: damaged archive"; the reason is noted in the kit's debug log too. The
// kit prints nothing and changes no process-wide stream or locale: what libunarr would print
// goes to the debug log (platform/LibraryGuard.h). Its operations may run from several threads
// at once.

// One member in the chain handed out by listRarMembers.
struct RarMember : RarEntry {
    RarMember* next = nullptr; // the next member in archive order, or null
};

// Lists the members of the archive at archivePath, in archive order, and returns their count.
// Sets *first to the first of a chain of that many records (freed with freeRarMembers), or to
// null, returning 0, when the archive cannot be opened, is not an archive the kit reads, or
// holds no member.
int listRarMembers(const char* archivePath, RarMember** first);

// Lists the members of the archive held in the size bytes at block, as above; reasons name no
// archive.
int listRarMembers(const void* block, std::size_t size, RarMember** first);

// Lists the members of the archive at location, as above.
int listRarMembers(const archive::ArchiveLocation& location, RarMember** first);

// Frees every record of a chain from listRarMembers; null is allowed.
void freeRarMembers(RarMember* first);

// Extracts the first member whose name matches memberName (ASCII letters in any case, slash and
// backslash alike) from the archive at archivePath. On success sets *block to a new block from
// the C heap holding exactly the member's bytes followed by one zero byte (the caller frees it
// with std::free), *size to the member's size, and returns true. Otherwise sets *block to null
// and *size to 0 and returns false: the member is absent, encrypted, damaged, fails its CRC-32,
// is packed in a way the kit does not unpack, or is larger than getLimits().maxFileBytes. The
// password is there for the form of the operation: nothing is decrypted, so encrypted members
// fail whatever it is.
bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const char* archivePath, const char* password);

// Extracts a member of the archive held in the archiveSize bytes at archive, as above; reasons
// name no archive.
bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const void* archive, std::size_t archiveSize, const char* password);

// Extracts a member of the archive at location, as above.
bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const archive::ArchiveLocation& location, const char* password);

// Returns the latest few kilobytes of the kit's debug log: the libraries' diagnostics and the
// reasons extractions failed. Nothing in the framework reads it; it is there for a developer.
std::string rarKitDebugLog();

namespace rar {

// The largest member the kit lists. A Data's length is a signed 32-bit integer and the block
// holds one zero byte after the member, so the size plus one stays below 2^31.
constexpr std::uint64_t maxMemberSize = 2147483646u;

// Tells whether the member may be extracted into memory: at most maxMemberSize bytes and
// within getLimits().maxFileBytes. When not, sets the reason, naming archiveName.
bool memberFitsMemory(const std::string& archiveName, const archive::ArchiveMember& member);

} // namespace rar

} // namespace vitrel
