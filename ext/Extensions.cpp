#include "ext/Extensions.h"
#include "core/Messages.h"

#include "ext/EntryPoints.h"
#include "platform/Platform.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vitrel {

namespace {

bool endsWord(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

const char* glExtensionString()
{
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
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
