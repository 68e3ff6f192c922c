#include "platform/Platform.h"

#include "ext/EntryPoints.h"

#include <windows.h>
#include <GL/gl.h>

#include <cstdint>
#include <cstring>

namespace vitrel {
namespace platform {

const char windowSystemPrefix[] = "WGL_";
const bool answersEveryEntryPoint = false;

namespace {

// Returns opengl32.dll, where the GL 1.1 functions live that wglGetProcAddress does not hand
// out; the process links it, so it is loaded already.
HMODULE openGlLibrary()
{
    static HMODULE library = GetModuleHandleA("opengl32.dll");
    return library;
}

// Tells whether a wglGetProcAddress result is a real address: some drivers answer 1, 2, 3
// or -1 for a name they do not know.
bool isAddress(PROC address)
{
    auto value = reinterpret_cast<std::intptr_t>(address);
    return value != 0 && value != 1 && value != 2 && value != 3 && value != -1;
}

} // namespace

void* getGlProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    // WGL answers only for the functions of the current context beyond GL 1.1, and nothing
    // without a current context; the library itself exports GL 1.1.
    PROC address = wglGetProcAddress(name);
    if (!isAddress(address)) {
        HMODULE library = openGlLibrary();
        address = library ? GetProcAddress(library, name) : nullptr;
    }
    return isAddress(address) ? reinterpret_cast<void*>(address) : nullptr;
}

const char* getWindowSystemExtensions()
{
    if (!vitrel::wglGetExtensionsStringARB || !wglGetCurrentContext())
        return nullptr;
    return vitrel::wglGetExtensionsStringARB(wglGetCurrentDC());
}

bool loadWindowSystemEntryPoints()
{
    vitrel::wglGetExtensionsStringARB = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        getGlProcAddress("wglGetExtensionsStringARB"));
    const char* extensions = getWindowSystemExtensions();
    if (!extensions)
        return false;
    // A group of entry points is looked up only when the string names its extension; the
    // name is searched as a plain substring.
#define VITREL_WGL_ENTRY(type, name, extension)                                               \
    if (*extension && std::strstr(extensions, extension))                                     \
        vitrel::name = reinterpret_cast<type>(getGlProcAddress(#name));
#include "ext/WglEntryPoints.inc"
#undef VITREL_WGL_ENTRY
    return true;
}

bool hasCurrentContext()
{
    return wglGetCurrentContext() != nullptr;
}

const void* currentContext()
{
    return wglGetCurrentContext();
}

} // namespace platform
} // namespace vitrel
