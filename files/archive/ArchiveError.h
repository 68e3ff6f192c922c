#pragma once

#include "../../core/Printf.h"

#include <cstdint>
#include <string>

namespace vitrel {
namespace archive {

// The failure reasons of the archive readers, worded once. Each sets the calling thread's
// lastError() to one line that names the archive (as it was registered), the member where one
// is concerned, and the reason: "pack.zip: shaders/a.fsh: CRC-32 mismatch". An archive given
// no name is left out: "shaders/a.fsh: CRC-32 mismatch".

// What can be wrong with a member, in words every format shares.
enum class MemberFault {
    crcMismatch,     // "CRC-32 mismatch"
    encrypted,       // "encrypted member"
    dataCutShort,    // "data cut short": the archive ends inside the member's data
    damagedData,     // "damaged compressed data"
    sizeMismatch,    // "unpacks to a size other than its header says"
    overlapping,     // "data overlaps another member's"
    outOfMemory,     // "out of memory"
};

// Sets "ARCHIVE: REASON", the reason given as a printf format.
void failArchive(const std::string& archive, const char* format, ...) VITREL_PRINTF(2, 3);

// Sets "ARCHIVE: MEMBER: REASON", the reason given as a printf format.
void failMember(const std::string& archive, const std::string& member, const char* format,
                ...) VITREL_PRINTF(3, 4);

// Sets "ARCHIVE: MEMBER: " and the fault's words.
void failMember(const std::string& archive, const std::string& member, MemberFault fault);

// Tells whether a member of size bytes may be read under getLimits().maxFileBytes; when it may
// not, sets "ARCHIVE: MEMBER: member of N bytes exceeds the limit of M bytes" and says false.
bool memberFitsLimit(const std::string& archive, const std::string& member, std::uint64_t size);

} // namespace archive
} // namespace vitrel
