// The RAR 1.5 to 4 reader of builds without libunarr (Windows): such archives are not read.
// RAR 5 archives are read as everywhere else.

#include "files/rar/Rar4Reader.h"

namespace vitrel {
namespace rar {

namespace {

const char* reason = "rar: RAR 1.5 to 4 archives need libunarr, which this build lacks";

} // namespace

bool listRar4Members(const char* /*archivePath*/, std::vector<MemberInfo>& /*members*/)
{
    appendDebugLine(reason);
    return false;
}

void* extractRar4Member(const char* /*archivePath*/, const std::string& /*memberName*/,
                        std::uint32_t& size)
{
    size = 0;
    appendDebugLine(reason);
    return nullptr;
}

} // namespace rar
} // namespace vitrel
