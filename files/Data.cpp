#include "files/Data.h"

#include "files/Path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrel {

Data::Data(void* block, int length, bool takeOwnership)
    : data(static_cast<unsigned char*>(block)), length(length), ownsBlock(takeOwnership)
{
}

Data::Data(const char* name)
{
    fileName = name ? name : "";
    toPlatformSeparators(fileName);

    // Opened without blocking, so that a pipe without a writer cannot hold the open up; only
    // regular files (and directories, whose read then fails) are read.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;

    struct stat status;
    // The length is a signed 32-bit count, so larger files cannot be held.
    if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) ||
        status.st_size < 0 || status.st_size > INT_MAX - 1) {
        ::close(fd);
        return;
    }

    size_t size = static_cast<size_t>(status.st_size);
    // One byte at the least, so that an empty file still gives a valid block.
    data = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    if (!data) {
        ::close(fd);
        return;
    }
    ownsBlock = true;

    // A single read delivers a regular file whole; the loop only continues a short read.
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (done == 0)
                length = -1;  // the read failed outright
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (length != -1)
        length = static_cast<int>(done);
    ::close(fd);
}

Data::~Data()
{
    if (ownsBlock)
        std::free(data);
}

unsigned char* Data::getPtrAt(int offset) const
{
    if (offset < 0 || offset >= length)
        return nullptr;
    return data + offset;
}

int Data::seekAbs(int offset)
{
    pos = offset;
    if (pos > length)
        pos = length;
    if (pos < 0)
        pos = 0;
    return pos;
}

int Data::seekCur(int delta)
{
    // Computed in 64 bits so that a large delta cannot overflow before it is clamped.
    long long target = static_cast<long long>(pos) + delta;
    if (target > length)
        target = length;
    if (target < 0)
        target = 0;
    pos = static_cast<int>(target);
    return pos;
}

int Data::getByte()
{
    if (pos >= length)
        return -1;
    return data[pos++];
}

int Data::getBytes(void* buffer, int count)
{
    if (pos >= length)
        return -1;
    int n = length - pos;
    if (count < n)
        n = count;
    if (n <= 0)
        return 0;
    std::memcpy(buffer, data + pos, static_cast<size_t>(n));
    pos += n;
    return n;
}

bool Data::getString(std::string& str, char delimiter)
{
    if (pos >= length)
        return false;
    int start = pos;
    while (pos < length && data[pos] != static_cast<unsigned char>(delimiter))
        pos++;
    str.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(pos - start));
    if (pos < length)
        pos++;
    if (delimiter == '\r' && pos < length && data[pos] == '\n')
        pos++;
    return true;
}

} // namespace vitrel
