#include "ext/EntryPoints.h"

#include "core/Error.h"
#include "platform/Platform.h"

#include <atomic>

namespace vitrel {

#define VITREL_GL_ENTRY(type, name) type name = nullptr;
#define VITREL_WGL_ENTRY(type, name, extension) type name = nullptr;
#include "ext/GlEntryPoints.inc"
#include "ext/WglEntryPoints.inc"
#undef VITREL_GL_ENTRY
#undef VITREL_WGL_ENTRY

namespace {

std::atomic<bool> loaded{false};

} // namespace

void* getProcAddress(const char* name)
{
    return platform::getGlProcAddress(name);
}

bool initWglExtensions()
{
    return platform::loadWindowSystemEntryPoints();
}

void initExtensions()
{
    if (loaded)
        return;
#define VITREL_GL_ENTRY(type, name) name = reinterpret_cast<type>(getProcAddress(#name));
#include "ext/GlEntryPoints.inc"
#undef VITREL_GL_ENTRY
    initWglExtensions();
    loaded = true;
}

bool ensureEntryPoints()
{
    if (loaded)
        return true;
    if (!platform::hasCurrentContext()) {
        setError("no GL context is current, so the GL entry points cannot be loaded");
        return false;
    }
    initExtensions();
    return true;
}

} // namespace vitrel
