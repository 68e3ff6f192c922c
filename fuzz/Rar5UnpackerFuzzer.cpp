// Unpacks the input as the packed data of members packed with the RAR 5 method: the first two
// bytes give the unpacked size of each member (at most 32 KiB, so each input stays cheap), the
// third the dictionary (128 KiB times a power of two up to 8, or beyond the limit when its top
// bit is set), the rest is split in two halves, the second unpacked as a solid continuation of
// the first, the first into a block and the second into nothing.
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar5Unpacker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 3)
        return 0;
    std::size_t unpackedSize = (bytes[0] | (bytes[1] << 8)) & 0x7fffu;
    std::uint64_t dictionary = (bytes[2] & 0x80) ? (std::uint64_t(1) << 30)
                                                 : (std::uint64_t(128) * 1024) << (bytes[2] & 3);
    const uint8_t* packed = bytes + 3;
    std::size_t packedSize = size - 3;
    std::size_t half = packedSize / 2;
    vitrel::rar::Rar5Unpacker unpacker;
    unpacker.setDictionarySize(dictionary);
    vitrel::rar::MemberBlock first(unpackedSize);
    unpacker.unpack(packed, half, unpackedSize, false, &first);
    unpacker.unpack(packed + half, packedSize - half, unpackedSize, true, nullptr);
    return 0;
}
