#include "platform/win32/Utf8Names.h"

#include <windows.h>

namespace vitrel {
namespace platform {

bool widenName(const char* name, std::wstring& wide)
{
    wide.clear();
    if (*name == '\0')
        return true;
    // Invalid UTF-8 is refused rather than turned into replacement characters, which could
    // name some other file.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, &wide[0], length) != length)
        return false;
    wide.pop_back();  // the terminating NUL the count included
    return true;
}

} // namespace platform
} // namespace vitrel
