#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrel {
namespace platform {

namespace {

class PosixFile : public File {
public:
    PosixFile(int descriptor, long long size) : descriptor(descriptor), bytes(size) {}
    ~PosixFile() override { ::close(descriptor); }

    long long size() const override { return bytes; }

    long long readAt(long long offset, void* buffer, long long count) override
    {
        if (offset < 0 || count < 0)
            return -1;
        auto* out = static_cast<unsigned char*>(buffer);
        long long done = 0;
        while (done < count) {
            ssize_t n = ::pread(descriptor, out + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return done > 0 ? done : -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

private:
    int descriptor;
    long long bytes;
};

FileKind kindOf(const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return FileKind::regular;
    if (S_ISDIR(status.st_mode))
        return FileKind::directory;
    return FileKind::other;
}

} // namespace

FileKind fileKind(const char* name)
{
    struct stat status;
    if (!name || ::stat(name, &status) != 0)
        return FileKind::missing;
    return kindOf(status);
}

std::unique_ptr<File> openFile(const char* name)
{
    if (!name)
        return nullptr;
    // Without blocking, so that a pipe without a writer cannot hold the open up.
    int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || kindOf(status) != FileKind::regular
        || status.st_size < 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<PosixFile>(descriptor, static_cast<long long>(status.st_size));
}

} // namespace platform
} // namespace vitrel
