#pragma once

#include "files/RarEntry.h"
#include "files/archive/ByteSource.h"
#include "files/archive/NameIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vitrel {
namespace rar {

// The RAR extraction kit: reads a RAR archive's headers once, when it is opened, into member
// records, and then extracts any member into memory, straight from the record. The archive is
// a file named by its path or a block in memory. The kit picks the reader by the signature at
// the start of the archive:
// - RAR 1.5 to 4 (Rar4Reader.h): stored members, and members packed with the RAR 1.5 method
//   (Rar15Unpacker.h), the 2.0 method (Rar20Unpacker.h) and the 2.9 method.
// - RAR 5 (Rar5Reader.h).
// Normal and solid archives are read; a solid member is unpacked from the nearest earlier point
// of its stream the kit still holds, so extracting every member in archive order costs time
// linear in the archive. Self-extracting archives, encrypted headers and later volumes of a
// multi-volume archive are refused, each with its own reason; of a first volume, only the
// members held whole in it are extracted. Members are never decrypted. Only plain files are
// members: directories and links are not, nor are members larger than 2^31 - 2 bytes or, in
// RAR 5, members whose size the archiver did not record. Every member's CRC-32 is checked.
//
// Every failure sets the calling thread's lastError() to a reason in the archive kit's words
// (files/archive/ArchiveError.h) naming the archive (its path, or the name given with the
// block), the member where one is concerned, and what is wrong: "pack.rar: a.txt: CRC-32
// mismatch", "pack.rar: encrypted headers: a password is needed". The kit prints nothing.

// The bytes of one extracted member: a block from the C heap holding the contents followed by
// one zero byte, owned by this object until released.
class ExtractedMember {
public:
    ExtractedMember() = default;
    ExtractedMember(void* block, std::size_t size) : block(static_cast<unsigned char*>(block)), length(size) {}

    const unsigned char* bytes() const { return block.get(); }
    std::size_t size() const { return length; }

    // Hands the block over; the caller frees it with std::free.
    void* release()
    {
        length = 0;
        return block.release();
    }

private:
    struct Free {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<unsigned char, Free> block;
    std::size_t length = 0;
};

// One RAR archive, its headers read. Made by openRarArchive; may extract from several threads
// at once.
class RarArchive {
public:
    virtual ~RarArchive() = default;

    RarArchive(const RarArchive&) = delete;
    RarArchive& operator=(const RarArchive&) = delete;

    // The archive's members (plain files), in archive order.
    const std::vector<RarEntry>& members() const { return listed; }

    // Returns the index in members() of the first member whose name matches (ASCII letters in
    // any case, slash and backslash alike), or -1.
    long find(const std::string& name) const { return index.find(name); }

    // Extracts members()[member] into out and returns true. Otherwise returns false with a
    // reason and out empty: the member is encrypted, split across volumes, damaged, cut short,
    // fails its CRC-32, is packed in a way the kit does not unpack, or is larger than
    // getLimits().maxFileBytes.
    virtual bool extract(std::size_t member, ExtractedMember& out) const = 0;

    // The archive's path exactly as given, or the name given with the block.
    const std::string& name() const { return location.name(); }

protected:
    explicit RarArchive(const archive::ArchiveLocation& location) : location(location) {}

    // Adds a member to the list and the name index.
    void addMember(RarEntry member)
    {
        index.add(member.name, listed.size());
        listed.push_back(std::move(member));
    }

    void reserveMembers(std::size_t count)
    {
        listed.reserve(count);
        index.reserve(count);
    }

    // Opens the archive's bytes for one extraction; null, with a reason, when it cannot.
    std::unique_ptr<archive::ByteSource> openBytes() const;

    archive::ArchiveLocation location;

private:
    std::vector<RarEntry> listed;
    archive::NameIndex index;
};

// Opens the archive at location and reads its headers. Returns null, with a reason naming the
// archive, when it cannot be opened, is not a RAR archive the kit reads, is refused as a
// whole (encrypted headers, a later volume) or holds no member.
std::unique_ptr<RarArchive> openRarArchive(const archive::ArchiveLocation& location);

// The largest member the kit lists. A Data's length is a signed 32-bit integer and the block
// holds one zero byte after the member, so the size plus one stays below 2^31.
constexpr std::uint64_t maxMemberSize = 2147483646u;

// Tells whether the member may be extracted into memory: at most maxMemberSize bytes and
// within getLimits().maxFileBytes. When not, sets the reason, naming archiveName.
bool memberFitsMemory(const std::string& archiveName, const archive::ArchiveMember& member);

} // namespace rar
} // namespace vitrel
