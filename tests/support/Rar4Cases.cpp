#include "support/Rar4Cases.h"

#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace vitrel {
namespace test {

const char* const rar4SkipReason =
    "archives of the RAR 1.5 to 4 format are read through libunarr, which this build lacks";

bool readsRar4Archives()
{
    return buildHasUnarr;
}

bool Rar4Cases::leaveOut(const std::string& path)
{
    static const std::string rar4Signature("Rar!\x1A\x07\x00", 7);
    if (readsRar4Archives() || readFile(path).compare(0, 7, rar4Signature) != 0)
        return false;
    ++leftOut;
    return true;
}

} // namespace test
} // namespace vitrel
