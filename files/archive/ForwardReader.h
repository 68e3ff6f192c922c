#pragma once

#include "ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vitrel {
namespace archive {

// Reads an archive forward from one offset through a buffer of its own, so that headers and
// small members arrive in a few large reads. Each reader belongs to one thread.
class ForwardReader {
public:
    // Starts at start; the first read from the source brings at least firstBlock bytes (as
    // many as there are), later ones at least blockSize.
    ForwardReader(const ByteSource& source, std::uint64_t start, std::size_t firstBlock);

    // Serves from bytes already read: length bytes of the source from start on.
    void adopt(std::unique_ptr<unsigned char[]> bytes, std::uint64_t start, std::size_t length);

    // Points bytes at the next count bytes and moves past them; returns how many of them the
    // source holds, fewer only at its end (bytes is left alone when that is none). The bytes
    // stay valid until the next call.
    std::size_t read(std::size_t count, const unsigned char*& bytes)
    {
        if (count > 0 && count <= buffered()) {  // the usual case, inline: the block holds them
            bytes = block.get() + (position - blockStart);
            position += count;
            return count;
        }
        return readBeyondBlock(count, bytes);
    }

    // Points bytes at the next bytes, at most most of them, as many as one block serves, and
    // moves past them; returns how many (0 only at the end of the source).
    std::size_t readSome(std::size_t most, const unsigned char*& bytes);

    // Copies the next count bytes into out and moves past them; returns how many there were.
    // What the buffer does not hold is read straight into out.
    std::size_t readInto(unsigned char* out, std::size_t count);

    // Moves count bytes on without reading them.
    void skip(std::uint64_t count) { position += count; }

    // The offset of the next byte to be read.
    std::uint64_t offset() const { return position; }

    // Tells whether the next byte would lie past the source's end.
    bool atEnd() const { return position >= sourceSize; }

    // The bytes of the source from the next one on.
    std::uint64_t remaining() const { return atEnd() ? 0 : sourceSize - position; }

    // The size of the blocks read after the first.
    static constexpr std::size_t blockSize = 64 * 1024;

private:
    // Reads a new block from the position on, of at least count bytes where the source holds
    // them; false when memory runs out.
    bool refill(std::size_t count);

    // Serves a read that the block does not hold whole.
    std::size_t readBeyondBlock(std::size_t count, const unsigned char*& bytes);

    // The bytes of the block from the position on.
    std::size_t buffered() const
    {
        if (position < blockStart || position >= blockStart + blockLength)
            return 0;
        return static_cast<std::size_t>(blockStart + blockLength - position);
    }

    const ByteSource& source;
    std::uint64_t sourceSize;
    std::uint64_t position;
    std::size_t nextBlock;
    std::unique_ptr<unsigned char[]> block;
    std::size_t capacity = 0;
    std::uint64_t blockStart = 0;
    std::size_t blockLength = 0;
};

} // namespace archive
} // namespace vitrel
