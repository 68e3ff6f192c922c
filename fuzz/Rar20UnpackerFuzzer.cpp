// Unpacks the input as the packed data of members packed with the RAR 2.0 method: the first
// two bytes give the unpacked size of each member (at most 4 KiB, so each input stays cheap),
// the rest is split in two halves, the second unpacked as a solid continuation of the first.
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar20Unpacker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 2)
        return 0;
    std::size_t unpackedSize = (bytes[0] | (bytes[1] << 8)) & 0x0fffu;
    const uint8_t* packed = bytes + 2;
    std::size_t packedSize = size - 2;
    std::size_t half = packedSize / 2;
    // The smallest window: what a stream of this size is given.
    vitrel::rar::Rar20Unpacker unpacker(64 * 1024);
    vitrel::rar::MemberBlock first(unpackedSize);
    unpacker.unpack(packed, half, unpackedSize, false, &first);
    vitrel::rar::MemberBlock second(unpackedSize);
    unpacker.unpack(packed + half, packedSize - half, unpackedSize, true, &second);
    return 0;
}
