#include "platform/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vitrel {
namespace platform {

namespace {

class PosixOutputFile : public OutputFile {
public:
    explicit PosixOutputFile(int descriptor) : descriptor(descriptor) {}
    ~PosixOutputFile() override { finish(); }

    bool write(const void* bytes, std::size_t count) override
    {
        const auto* from = static_cast<const unsigned char*>(bytes);
        while (ok && count > 0) {
            ssize_t n = ::write(descriptor, from, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            from += n;
            count -= static_cast<std::size_t>(n);
        }
        return ok;
    }

    bool finish() override
    {
        if (descriptor >= 0) {
            ok = ::close(descriptor) == 0 && ok;
            descriptor = -1;
        }
        return ok;
    }

private:
    int descriptor;
    bool ok = true;
};

} // namespace

std::unique_ptr<OutputFile> createFile(const char* name)
{
    if (!name)
        return nullptr;
    int descriptor = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    return std::make_unique<PosixOutputFile>(descriptor);
}

} // namespace platform
} // namespace vitrel
