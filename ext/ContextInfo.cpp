#include "ext/ContextInfo.h"

#include "ext/EntryPoints.h"
#include "platform/Platform.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vitrel {

namespace {

// The record of the context it was learnt from. The GL of a context is used from one thread
// at a time; the lock only keeps two threads with contexts of their own apart.
std::mutex learntLock;
const void* learntContext = nullptr;
ContextInfo learnt;
unsigned generation = 0;
thread_local ContextInfo answer;
thread_local unsigned answerGeneration = 0;

// Reads the API and version from GL_VERSION: "OpenGL ES 3.2 Mesa ...", "OpenGL ES-CM 1.1",
// "4.5 (Compatibility Profile) Mesa ...", or a browser's "OpenGL ES 3.0 (WebGL 2.0 ...)".
void readVersion(ContextInfo& info)
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version)
        return;
    const char* esPrefix = "OpenGL ES";
    if (std::strncmp(version, esPrefix, std::strlen(esPrefix)) == 0) {
        info.es = true;
        info.webgl = std::strstr(version, "(WebGL") != nullptr;
        version += std::strlen(esPrefix);
        while (*version && (*version < '0' || *version > '9'))
            version++;
    }
    if (std::sscanf(version, "%d.%d", &info.majorVersion, &info.minorVersion) != 2) {
        info.majorVersion = 0;
        info.minorVersion = 0;
    }
}

// Learns the whole record of the current context. Profile and flags are asked only of the
// versions that define them, so that no query leaves an error behind.
ContextInfo learn()
{
    ContextInfo info;
    readVersion(info);
    if (info.es)
        return info;
    if (info.atLeast(3, 0)) {
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        info.forwardCompatible = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
    }
    if (info.atLeast(3, 2)) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        info.core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    return info;
}

} // namespace

const ContextInfo& currentContextInfo()
{
    const void* context = platform::currentContext();
    if (!context) {
        answer = ContextInfo();
        return answer;
    }
    ensureEntryPoints();
    std::lock_guard<std::mutex> hold(learntLock);
    if (context != learntContext) {
        learnt = learn();
        learntContext = context;
        generation++;
    }
    answer = learnt;
    answerGeneration = generation;
    return answer;
}

void forgetContextInfo()
{
    std::lock_guard<std::mutex> hold(learntLock);
    learntContext = nullptr;
}

unsigned contextInfoGeneration()
{
    return answerGeneration;
}

} // namespace vitrel
