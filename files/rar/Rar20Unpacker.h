#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vitrel {
namespace rar {

class MemberBlock;

// Unpacks members packed with the RAR 2.0 method (format versions 2.0 and 2.6): LZ77 over a
// window of up to 4 MiB, its literals, lengths and distances coded with Huffman tables that the
// stream sends (as changes to the previous tables, themselves coded), and a multimedia mode for
// sound, where each of up to four channels predicts its bytes from the ones before and codes
// only the error. One unpacker serves one member, or the members of a solid stream in archive
// order, each continuing from the window, tables and predictors the previous one left.
//
// The unpacker never reads past the packed bytes it is given (bits beyond them read as zero,
// and a stream that runs on past them fails), writes at most the stated size, and does at
// most one step per packed bit or unpacked byte.
class Rar20Unpacker {
public:
    // windowSize: the window the stream needs, a power of two from 64 KiB to 4 MiB (the
    // archive's dictionary, or less when the stream yields less); allocated on first use.
    explicit Rar20Unpacker(std::size_t windowSize = std::size_t(1) << 20);
    ~Rar20Unpacker();

    Rar20Unpacker(const Rar20Unpacker&) = delete;
    Rar20Unpacker& operator=(const Rar20Unpacker&) = delete;

    // Unpacks one member of unpackedSize bytes from packedSize bytes at packed into out, or
    // into nothing when out is null (an earlier member of a solid stream). With solid set, the
    // member continues the stream this unpacker left; otherwise it starts afresh. Returns
    // false, with out holding what was unpacked so far, when the stream is damaged, ends before
    // the member does, or out refuses the bytes; failure() then says why.
    bool unpack(const unsigned char* packed, std::size_t packedSize, std::size_t unpackedSize,
                bool solid, MemberBlock* out);

    // Why the latest unpack failed.
    const char* failure() const { return reason; }

    struct State;

private:
    std::unique_ptr<State> state;
    const char* reason = nullptr;
};

} // namespace rar
} // namespace vitrel
