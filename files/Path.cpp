#include "files/Path.h"

#include "platform/File.h"

namespace vitrel {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// Returns the position of the last separator, or npos.
std::string::size_type lastSeparator(const std::string& fullName)
{
    return fullName.find_last_of("/\\:");
}

} // namespace

void toPlatformSeparators(std::string& name)
{
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = platform::pathSeparator;
    }
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    std::string result = dir;
    if (!isSeparator(result.back()))
        result += platform::pathSeparator;
    result += name;
    toPlatformSeparators(result);
    return result;
}

std::string getDirectory(const std::string& fullName)
{
    std::string::size_type at = lastSeparator(fullName);
    if (at == std::string::npos)
        return std::string();
    return fullName.substr(0, at + 1);
}

std::string getFileName(const std::string& fullName)
{
    std::string::size_type at = lastSeparator(fullName);
    if (at == std::string::npos)
        return fullName;
    return fullName.substr(at + 1);
}

std::string getBaseName(const std::string& fullName)
{
    std::string name = getFileName(fullName);
    return name.substr(0, name.find('.'));
}

} // namespace vitrel
