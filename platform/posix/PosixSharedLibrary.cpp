#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace vitrel {
namespace platform {

void* loadSharedLibrary(const char* fileName)
{
    // The first answer for a name is kept: a library that could not be loaded is not looked
    // for again on every member that would need it.
    static std::mutex guard;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> lock(guard);
    auto found = loaded.find(fileName);
    if (found != loaded.end())
        return found->second;
    // Its own symbols stay its own: nothing else in the process binds to them.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    loaded.emplace(fileName, library);
    return library;
}

void* sharedLibraryFunction(void* library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

} // namespace platform
} // namespace vitrel
