#pragma once

#include <cstddef>
#include <cstdint>

namespace vitrel {
namespace rar {

// The BLAKE2sp hash (32 bytes), which RAR 5 archives may store for a member instead of its
// CRC-32: eight BLAKE2s leaves (RFC 7693) that take the input's 64-byte blocks in turn, and a
// root BLAKE2s over the eight leaf hashes. Bytes are added piece by piece in any sizes.
class Blake2sp {
public:
    static constexpr std::size_t digestSize = 32;

    Blake2sp();

    // Adds count bytes to what is hashed.
    void add(const void* bytes, std::size_t count);

    // Writes the hash of everything added into digest; the object is then spent.
    void finish(unsigned char digest[digestSize]);

    // One BLAKE2s state, fed a byte stream; the last block is held back until it is known to
    // be the last.
    struct State {
        std::uint32_t h[8];
        std::uint32_t t[2] = {};
        unsigned char buffer[64];
        std::size_t buffered = 0;
        bool lastNode = false;

        // Starts with the parameter block's words for the tree position given.
        void start(unsigned nodeOffset, unsigned nodeDepth, bool last);
        void add(const unsigned char* bytes, std::size_t count);
        void finish(unsigned char digest[digestSize]);
        void compress(const unsigned char* block, bool final);
    };

private:
    static constexpr unsigned leaves = 8;
    State leaf[leaves];
    std::uint64_t total = 0; // bytes added so far, to know whose turn the next block is
};

} // namespace rar
} // namespace vitrel
