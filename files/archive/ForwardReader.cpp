#include "files/archive/ForwardReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vitrel {
namespace archive {

ForwardReader::ForwardReader(const ByteSource& source, std::uint64_t start, std::size_t firstBlock)
    : source(source), sourceSize(static_cast<std::uint64_t>(std::max(0LL, source.size()))),
      position(start), nextBlock(std::max(firstBlock, std::size_t(1)))
{
}

void ForwardReader::adopt(std::unique_ptr<unsigned char[]> bytes, std::uint64_t start, std::size_t length)
{
    block = std::move(bytes);
    capacity = length;
    blockStart = start;
    blockLength = length;
}

std::size_t ForwardReader::readBeyondBlock(std::size_t count, const unsigned char*& bytes)
{
    if (count == 0 || atEnd()) {
        position += count;
        return 0;
    }
    // A block that reaches the end of the source already holds all there is from the position.
    const bool reachesEnd = blockStart + blockLength >= sourceSize;
    if (buffered() < count && !(buffered() > 0 && reachesEnd) && !refill(count)) {
        position += count;
        return 0;
    }
    bytes = block.get() + (position - blockStart);
    const std::size_t got = std::min(count, buffered());
    position += count;
    return got;
}

std::size_t ForwardReader::readSome(std::size_t most, const unsigned char*& bytes)
{
    if (atEnd() || most == 0)
        return 0;
    if (buffered() == 0 && !refill(std::min(most, blockSize)))
        return 0;
    bytes = block.get() + (position - blockStart);
    const std::size_t got = std::min(most, buffered());
    position += got;
    return got;
}

std::size_t ForwardReader::readInto(unsigned char* out, std::size_t count)
{
    const std::size_t fromBlock = std::min(count, buffered());
    if (fromBlock > 0)
        std::memcpy(out, block.get() + (position - blockStart), fromBlock);
    position += fromBlock;
    std::size_t done = fromBlock;
    if (done < count && !atEnd()) {
        long long got = source.readAt(static_cast<long long>(position), out + done,
                                      static_cast<long long>(count - done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            position += static_cast<std::uint64_t>(got);
        }
    }
    return done;
}

bool ForwardReader::refill(std::size_t count)
{
    std::uint64_t size = std::max(count, nextBlock);
    size = std::min(size, sourceSize - position);
    nextBlock = blockSize;
    if (size > capacity) {
        block.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
        capacity = block ? static_cast<std::size_t>(size) : 0;
        if (!block) {
            blockLength = 0;
            return false;
        }
    }
    blockStart = position;
    long long got =
        source.readAt(static_cast<long long>(position), block.get(), static_cast<long long>(size));
    blockLength = got > 0 ? static_cast<std::size_t>(got) : 0;
    return true;
}

} // namespace archive
} // namespace vitrel
