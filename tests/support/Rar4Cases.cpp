#include "support/Rar4Cases.h"

#include "core/Error.h"
#include "support/TestPlatform.h"

namespace vitrel {
namespace test {

const char* const rar4SkipReason =
    "members packed with the RAR 2.0 and 2.9 methods are unpacked by libunarr, which this "
    "build lacks";

bool needsMissingUnarr(const std::string& reason)
{
    return !buildHasUnarr &&
           reason.find("packed with a method this build does not unpack") != std::string::npos;
}

bool Rar4Cases::leaveOut()
{
    return leaveOut(lastError());
}

bool Rar4Cases::leaveOut(const std::string& printed)
{
    if (!needsMissingUnarr(printed))
        return false;
    ++leftOut;
    return true;
}

} // namespace test
} // namespace vitrel
