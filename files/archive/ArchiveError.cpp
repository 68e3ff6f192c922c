#include "files/archive/ArchiveError.h"

#include "core/Error.h"
#include "core/Limits.h"

#include <cstdarg>
#include <cstdio>

namespace vitrel {
namespace archive {

namespace {

const char* wordsOf(MemberFault fault)
{
    switch (fault) {
    case MemberFault::crcMismatch: return "CRC-32 mismatch";
    case MemberFault::encrypted: return "encrypted member";
    case MemberFault::dataCutShort: return "data cut short";
    case MemberFault::damagedData: return "damaged compressed data";
    case MemberFault::sizeMismatch: return "unpacks to a size other than its header says";
    case MemberFault::overlapping: return "data overlaps another member's";
    case MemberFault::outOfMemory: return "out of memory";
    }
    return "unreadable member";
}

// Sets "PREFIX: " followed by the formatted reason; an empty prefix is left out.
void failWithPrefix(const std::string& prefix, const char* format, va_list arguments)
{
    char reason[512];
    std::vsnprintf(reason, sizeof reason, format, arguments);
    if (prefix.empty())
        setError("%s", reason);
    else
        setError("%s: %s", prefix.c_str(), reason);
}

} // namespace

void failArchive(const std::string& archive, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    failWithPrefix(archive, format, arguments);
    va_end(arguments);
}

void failMember(const std::string& archive, const std::string& member, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    failWithPrefix(archive.empty() ? member : archive + ": " + member, format, arguments);
    va_end(arguments);
}

void failMember(const std::string& archive, const std::string& member, MemberFault fault)
{
    failMember(archive, member, "%s", wordsOf(fault));
}

bool memberFitsLimit(const std::string& archive, const std::string& member, std::uint64_t size)
{
    const long long limit = getLimits().maxFileBytes;
    if (size <= static_cast<std::uint64_t>(limit))
        return true;
    failMember(archive, member, "member of %llu bytes exceeds the limit of %lld bytes",
               static_cast<unsigned long long>(size), limit);
    return false;
}

} // namespace archive
} // namespace vitrel
