#include "platform/Program.h"

#include "core/Error.h"

#include <process.h>
#include <windows.h>

namespace vitrel {
namespace platform {

namespace {

// Quotes an argument for the command line a Windows program splits: in double quotes, each
// run of backslashes before a quote (or the end) doubled and each quote escaped.
std::string quoted(const std::string& arg)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

} // namespace

int runSiblingProgram(const char* name, const std::vector<std::string>& args)
{
    char own[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        setError("%s: the running program's directory is unknown", name);
        return -1;
    }
    std::string path(own, length);
    size_t slash = path.find_last_of("\\/");
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name + ".exe";
    std::vector<std::string> words = {quoted(path)};
    for (const std::string& arg : args)
        words.push_back(quoted(arg));
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    intptr_t status = _spawnv(_P_WAIT, path.c_str(), argv.data());
    if (status < 0) {
        setError("%s: cannot start %s", name, path.c_str());
        return -1;
    }
    return static_cast<int>(status);
}

} // namespace platform
} // namespace vitrel
