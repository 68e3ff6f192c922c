#include "files/Data.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/Path.h"
#include "platform/File.h"
#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {

namespace {

// Sets the reason a name could not be opened as a file to read.
void failToOpen(const std::string& name)
{
    switch (platform::fileKind(name.c_str())) {
    case platform::FileKind::missing: setError("%s: not found", name.c_str()); break;
    case platform::FileKind::directory: setError("%s: is a directory", name.c_str()); break;
    case platform::FileKind::other: setError("%s: not a regular file", name.c_str()); break;
    case platform::FileKind::regular: setError("%s: cannot be opened", name.c_str()); break;
    }
}

} // namespace

Data::Data(void* block, int length, bool takeOwnership)
    : data(static_cast<unsigned char*>(block)), length(length), ownsBlock(takeOwnership)
{
}

Data::Data(const char* name)
{
    fileName = name ? name : "";
    toPlatformSeparators(fileName);

    std::unique_ptr<platform::File> file = platform::openFile(fileName.c_str());
    if (!file) {
        failToOpen(fileName);
        return;
    }
    const long long size = file->size();
    if (size > getLimits().maxFileBytes) {
        setError("%s: file of %lld bytes exceeds the limit of %lld bytes", fileName.c_str(), size,
                 getLimits().maxFileBytes);
        return;
    }

    // An empty file still gets a valid block: allocateBlock gives one byte at the least.
    data = static_cast<unsigned char*>(platform::allocateBlock(static_cast<size_t>(size)));
    if (!data) {
        setError("%s: out of memory for %lld bytes", fileName.c_str(), size);
        return;
    }
    ownsBlock = true;

    // A single read delivers the file whole; it is short only when the file shrank since.
    const long long got = file->readAt(0, data, size);
    if (got < 0)
        setError("%s: read failed", fileName.c_str());
    length = static_cast<int>(got);
}

Data::~Data()
{
    if (ownsBlock)
        std::free(data);
}

unsigned char* Data::releaseBlock()
{
    if (!ownsItsBlock())
        return nullptr;
    unsigned char* block = data;
    data = nullptr;
    length = 0;
    pos = 0;
    ownsBlock = false;
    return block;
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
