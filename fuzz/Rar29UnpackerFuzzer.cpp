// Unpacks the input as the packed data of members packed with the RAR 2.9 method (LZSS, PPMd
// and filters): the first two bytes give the unpacked size of each member (at most 511 bytes, so
// each input stays cheap), the rest is split in two halves, the second unpacked as a solid
// continuation of the first. The dictionary is the smallest and PPMd models are bounded at
// 1 MiB (the smallest), so an input cannot buy more than about two megabytes.
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar29Unpacker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 2)
        return 0;
    std::size_t unpackedSize = (bytes[0] | (bytes[1] << 8)) & 0x1ffu;
    const uint8_t* packed = bytes + 2;
    std::size_t packedSize = size - 2;
    std::size_t half = packedSize / 2;
    // One unpacker serves every input, as it serves every member of an archive walk: a member
    // that is not solid starts it afresh, and its window and model are not allocated again.
    static vitrel::rar::Rar29Unpacker unpacker(0x10000, std::size_t(1) << 20);
    vitrel::rar::MemberBlock first(unpackedSize);
    unpacker.unpack(packed, half, unpackedSize, false, &first);
    vitrel::rar::MemberBlock second(unpackedSize);
    unpacker.unpack(packed + half, packedSize - half, unpackedSize, true, &second);
    return 0;
}
