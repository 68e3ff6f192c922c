#include "support/GlTestContext.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vitrel {
namespace test {

namespace {

std::atomic<int> allowed{0};

ContextKind kindFromEnvironment()
{
    const char* name = std::getenv("VITREL_GL_CONTEXT");
    if (!name || std::strcmp(name, "compat") == 0)
        return ContextKind::compat;
    if (std::strcmp(name, "core") == 0)
        return ContextKind::core;
    if (std::strcmp(name, "egl-core") == 0)
        return ContextKind::eglCore;
    return ContextKind::eglEs;
}

} // namespace

ContextKind contextKind()
{
    static const ContextKind kind = kindFromEnvironment();
    return kind;
}

const char* contextKindName()
{
    switch (contextKind()) {
    case ContextKind::compat: return "compat";
    case ContextKind::core: return "core";
    case ContextKind::eglCore: return "egl-core";
    case ContextKind::eglEs: return "egl-es";
    }
    return "compat";
}

AllowGlErrors::AllowGlErrors()
{
    allowed++;
}

AllowGlErrors::~AllowGlErrors()
{
    allowed--;
}

bool glErrorsAllowed()
{
    return allowed > 0;
}

} // namespace test
} // namespace vitrel
