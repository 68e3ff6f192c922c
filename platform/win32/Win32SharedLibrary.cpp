#include "platform/SharedLibrary.h"

#include "platform/win32/Utf8Names.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace vitrel {
namespace platform {

void* loadSharedLibrary(const char* fileName)
{
    static std::mutex guard;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> lock(guard);
    auto found = loaded.find(fileName);
    if (found != loaded.end())
        return found->second;
    std::wstring wide;
    HMODULE library = widenName(fileName, wide) ? LoadLibraryW(wide.c_str()) : nullptr;
    loaded.emplace(fileName, reinterpret_cast<void*>(library));
    return reinterpret_cast<void*>(library);
}

void* sharedLibraryFunction(void* library, const char* name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace platform
} // namespace vitrel
