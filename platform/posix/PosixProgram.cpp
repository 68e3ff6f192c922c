#include "platform/Program.h"

#include "core/Error.h"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vitrel {
namespace platform {

namespace {

// Returns the directory of the running program, with its trailing slash; empty when the
// system does not say.
std::string ownDirectory()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string own(path, static_cast<size_t>(length));
    size_t slash = own.rfind('/');
    return slash == std::string::npos ? "" : own.substr(0, slash + 1);
}

} // namespace

int runSiblingProgram(const char* name, const std::vector<std::string>& args)
{
    const std::string directory = ownDirectory();
    if (directory.empty()) {
        setError("%s: the running program's directory is unknown", name);
        return -1;
    }
    const std::string path = directory + name;
    if (access(path.c_str(), X_OK) != 0) {
        setError("%s: not found beside this program (%s)", name, std::strerror(errno));
        return -1;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) {
        setError("%s: cannot start: %s", name, std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            setError("%s: cannot wait for it: %s", name, std::strerror(errno));
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace platform
} // namespace vitrel
