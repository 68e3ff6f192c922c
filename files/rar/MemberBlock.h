#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

// The bytes of one member being extracted, collected into a single block from the C heap. The
// block grows as bytes arrive and never beyond the member's stated size plus one, so a header
// that claims far more than its data holds costs only the memory the data really fills.
class MemberBlock {
public:
    // Prepares for a member of statedSize bytes; allocates nothing yet.
    explicit MemberBlock(std::size_t statedSize);

    // Frees the block unless it was handed over.
    ~MemberBlock();

    MemberBlock(const MemberBlock&) = delete;
    MemberBlock& operator=(const MemberBlock&) = delete;

    // Appends count bytes; false when they would pass the stated size or memory runs out.
    bool append(const void* bytes, std::size_t count);

    // Returns the number of bytes appended so far.
    std::size_t size() const { return used; }

    // Returns the size the member's header states.
    std::size_t statedSize() const { return stated; }

    // Returns the CRC-32 of the bytes appended so far.
    std::uint32_t crc32() const { return crc; }

    // Hands over the block with one zero byte after the contents; the caller frees it with
    // std::free. Returns null when the room for that byte cannot be had.
    void* release();

private:
    // Makes room for at least needed bytes; false when memory runs out.
    bool reserve(std::size_t needed);

    unsigned char* block = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
    std::size_t stated;
    std::uint32_t crc = 0;
};

} // namespace rar
} // namespace vitrel
