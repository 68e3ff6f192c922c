#include "support/TempArchive.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vitrel {
namespace fuzz {

namespace {

std::string path;

void removeArchive()
{
    if (!path.empty())
        ::unlink(path.c_str());
}

} // namespace

const std::string& writeTempArchive(const uint8_t* bytes, size_t size, const char* suffix)
{
    if (path.empty()) {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") +
                              "/vitrel-fuzz-XXXXXX" + suffix;
        int fd = ::mkstemps(&pattern[0], static_cast<int>(std::string(suffix).size()));
        if (fd < 0) {
            std::perror("mkstemps");
            std::abort();
        }
        ::close(fd);
        path = pattern;
        std::atexit(removeArchive);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

std::string otherSpelling(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/')
            c = '\\';
    }
    return name;
}

} // namespace fuzz
} // namespace vitrel
