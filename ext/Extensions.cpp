#include "ext/Extensions.h"
#include "core/Messages.h"

#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"
#include "platform/Platform.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vitrel {

namespace {

bool endsWord(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

// The extension string joined from a core or ES context's list, and the generation of the
// context record it was joined for: built once per context, so that queries cost a search
// and no GL calls.
std::mutex joinedLock;
unsigned joinedGeneration = 0;
bool joinedOnce = false;
std::string joined;

// Joins the names that glGetStringi hands out, one by one, into one space-separated string.
std::string joinExtensionNames()
{
    std::string names;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    if (!glGetStringi)
        return names;
    for (GLint i = 0; i < count; i++) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        if (!name)
            continue;
        if (!names.empty())
            names += ' ';
        names += name;
    }
    return names;
}

// Returns the GL extension string of the current context: the driver's own in a
// compatibility context, where glGetString(GL_EXTENSIONS) gives it; in a core-profile or ES
// context, which no longer has that string, the names of its list joined by spaces.
const char* glExtensionString()
{
    if (!currentContextInfo().modern())
        return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const unsigned generation = contextInfoGeneration();
    std::lock_guard<std::mutex> hold(joinedLock);
    if (!joinedOnce || generation != joinedGeneration) {
        joined = joinExtensionNames();
        joinedGeneration = generation;
        joinedOnce = true;
    }
    return joined.c_str();
}

} // namespace

bool isExtensionInString(const char* name, const char* extensions)
{
    // An empty name or a missing string finds nothing.
    if (!name || !extensions || *name == '\0')
        return false;
    size_t nameLength = std::strlen(name);
    const char* at = extensions;
    while ((at = std::strstr(at, name)) != nullptr) {
        at += nameLength;
        if (endsWord(*at))
            return true;
    }
    return false;
}

bool isExtensionSupported(const char* name)
{
    initExtensions();
    if (isExtensionInString(name, glExtensionString()))
        return true;
    const char* windowSystem = platform::getWindowSystemExtensions();
    if (!windowSystem)
        return false;
    return isExtensionInString(name, windowSystem);
}

const char* getGlExtensions()
{
    initExtensions();
    return glExtensionString();
}

const char* getWglExtensions()
{
    initExtensions();
    const char* windowSystem = platform::getWindowSystemExtensions();
    return windowSystem ? windowSystem : "";
}

void assertExtensionsSupported(const char* names)
{
    if (!names)
        return;  // no list checks nothing, like an empty one
    std::string copy = names;
    const char* delimiters = " ,;\t";
    for (char* name = std::strtok(&copy[0], delimiters); name;
         name = std::strtok(nullptr, delimiters)) {
        if (!isExtensionSupported(name)) {
            printMessage(MessageStream::error, "Error - extension %s not supported.\n", name);
            std::exit(1);
        }
    }
}

} // namespace vitrel
