#include "files/rar/Rar5Reader.h"

#include "files/archive/ArchiveError.h"
#include "files/archive/ByteSource.h"
#include "files/rar/Blake2sp.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar5Headers.h"
#include "files/rar/Rar5Unpacker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vitrel {
namespace rar {

using archive::ByteSource;
using archive::MemberFault;

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);
constexpr unsigned methodStored = 0;
constexpr unsigned methodLast = 5; // methods 1 to 5 are one algorithm at different efforts

// Copies are read from the archive this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

// Tells whether the header's member is one the kit lists: a plain file with a name (a
// nameless one could never be asked for) and a known size the kit can hold.
bool isListed(const Rar5FileHeader& header)
{
    return header.isPlainFile() && !header.member.name.empty() && header.sizeKnown &&
           header.member.size <= maxMemberSize;
}

bool isPacked(const Rar5FileHeader& header)
{
    return header.member.method != methodStored;
}

// Where a packed member stands in its stream: the member whose data it continues (none when
// it starts afresh), and whether another continues its own.
struct StreamLink {
    std::size_t previous = none;
    bool hasNext = false;
};

// Links every packed member that its header marks solid to the packed member before it,
// whose stream it continues.
std::vector<StreamLink> linkStreams(const std::vector<Rar5FileHeader>& files)
{
    std::vector<StreamLink> links(files.size());
    std::size_t latest = none;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!isPacked(files[i]))
            continue;
        if (files[i].solid && latest != none) {
            links[i].previous = latest;
            links[latest].hasNext = true;
        }
        latest = i;
    }
    return links;
}

// Gives count bytes of the archive at at: the block itself, or a copy read from the file.
const unsigned char* span(const ByteSource& bytes, std::uint64_t at, std::uint64_t count,
                          std::vector<unsigned char>& copy)
{
    const std::uint64_t size = static_cast<std::uint64_t>(bytes.size());
    if (at > size || count > size - at)
        return nullptr;
    if (bytes.block())
        return bytes.block() + at;
    copy.resize(static_cast<std::size_t>(std::max<std::uint64_t>(count, 1))); // never null
    return bytes.readWhole(static_cast<long long>(at), copy.data(), static_cast<long long>(count))
               ? copy.data()
               : nullptr;
}

// One RAR 5 archive, its headers read.
class Rar5Archive final : public RarArchive {
public:
    Rar5Archive(const archive::ArchiveLocation& location, std::vector<Rar5FileHeader>&& walked)
        : RarArchive(location), files(std::move(walked)), links(linkStreams(files))
    {
        reserveMembers(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (isListed(files[i])) {
                fileOf.push_back(i);
                addMember(files[i].member);
            }
        }
    }

    bool extract(std::size_t member, ExtractedMember& out) const override;

private:
    // Tells whether the member may be extracted at all, judging by its header; sets the
    // reason when not.
    bool isExtractable(const Rar5FileHeader& file) const;
    bool copyStored(const ByteSource& bytes, const Rar5FileHeader& file, MemberBlock& block) const;
    bool unpackPacked(const ByteSource& bytes, std::size_t at, MemberBlock& block) const;
    // Unpacks the member at at with the unpacker into block (null: into nothing).
    bool unpackOne(const ByteSource& bytes, std::size_t at, Rar5Unpacker& unpacker,
                   MemberBlock* block) const;
    // Checks the contents against the header's hashes; sets the reason when they differ.
    bool checkHashes(const Rar5FileHeader& file, std::uint32_t crc, const unsigned char* contents,
                     std::size_t size) const;
    bool refuse(const Rar5FileHeader& file, MemberFault fault) const
    {
        archive::failMember(name(), file.member.name, fault);
        return false;
    }

    std::vector<Rar5FileHeader> files;
    std::vector<StreamLink> links;     // one per file header
    std::vector<std::size_t> fileOf;   // the file header of each member

    // The stream of the latest solid member unpacked, ready for the member that continues it.
    struct KeptStream {
        std::unique_ptr<Rar5Unpacker> unpacker;
        std::size_t last = none; // the file header of the member it ended with
    };
    mutable std::mutex keptLock;
    mutable KeptStream kept;
};

bool Rar5Archive::isExtractable(const Rar5FileHeader& file) const
{
    const archive::ArchiveMember& member = file.member;
    if (member.encrypted)
        return refuse(file, MemberFault::encrypted);
    if (file.split) {
        archive::failMember(name(), member.name, "split across volumes");
        return false;
    }
    if (!memberFitsMemory(name(), member))
        return false;
    if (isPacked(file) && (file.algorithm != 0 || member.method > methodLast)) {
        archive::failMember(name(), member.name,
                            "packed with an unsupported method (RAR 5 algorithm %u, method %u)",
                            file.algorithm, member.method);
        return false;
    }
    if (isPacked(file) && file.dictionary > Rar5Unpacker::maxDictionary) {
        archive::failMember(name(), member.name,
                            "dictionary of %llu MiB exceeds the limit of 256 MiB",
                            static_cast<unsigned long long>(file.dictionary >> 20));
        return false;
    }
    if (!file.dataComplete)
        return refuse(file, MemberFault::dataCutShort);
    return true;
}

bool Rar5Archive::checkHashes(const Rar5FileHeader& file, std::uint32_t crc,
                              const unsigned char* contents, std::size_t size) const
{
    if (file.member.hasCrc && crc != file.member.crc)
        return refuse(file, MemberFault::crcMismatch);
    if (file.hasBlake2) {
        Blake2sp hash;
        hash.add(contents, size);
        unsigned char digest[Blake2sp::digestSize];
        hash.finish(digest);
        if (std::memcmp(digest, file.blake2, sizeof digest) != 0) {
            archive::failMember(name(), file.member.name, "BLAKE2sp mismatch");
            return false;
        }
    }
    return true;
}

bool Rar5Archive::extract(std::size_t member, ExtractedMember& out) const
{
    out = ExtractedMember();
    if (member >= fileOf.size())
        return false;
    const std::size_t at = fileOf[member];
    const Rar5FileHeader& file = files[at];
    if (!isExtractable(file))
        return false;
    std::unique_ptr<ByteSource> bytes = openBytes();
    if (!bytes)
        return false;
    MemberBlock block(static_cast<std::size_t>(file.member.size));
    const bool whole = isPacked(file) ? unpackPacked(*bytes, at, block)
                                      : copyStored(*bytes, file, block);
    if (!whole)
        return false;
    if (block.size() != file.member.size)
        return refuse(file, MemberFault::damagedData);
    const std::size_t size = block.size();
    const std::uint32_t crc = block.crc32();
    void* contents = block.release();
    if (!contents)
        return refuse(file, MemberFault::outOfMemory);
    ExtractedMember result(contents, size);
    if (!checkHashes(file, crc, result.bytes(), size))
        return false;
    out = std::move(result);
    return true;
}

bool Rar5Archive::copyStored(const ByteSource& bytes, const Rar5FileHeader& file,
                             MemberBlock& block) const
{
    const archive::ArchiveMember& member = file.member;
    if (member.packedSize < member.size)
        return refuse(file, MemberFault::dataCutShort);
    if (bytes.block())
        return block.append(bytes.block() + file.dataAt, static_cast<std::size_t>(member.size)) ||
               refuse(file, MemberFault::outOfMemory);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, member.size)));
    long long offset = static_cast<long long>(file.dataAt);
    while (block.size() < member.size) {
        std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), member.size - block.size()));
        if (!bytes.readWhole(offset, chunk.data(), static_cast<long long>(count)))
            return refuse(file, MemberFault::dataCutShort);
        if (!block.append(chunk.data(), count))
            return refuse(file, MemberFault::outOfMemory);
        offset += static_cast<long long>(count);
    }
    return true;
}

bool Rar5Archive::unpackOne(const ByteSource& bytes, std::size_t at, Rar5Unpacker& unpacker,
                            MemberBlock* block) const
{
    const Rar5FileHeader& file = files[at];
    const archive::ArchiveMember& member = file.member;
    // An earlier member of the stream is unpacked into nothing: it need not fit memory, but
    // its data must be there to be read.
    if (member.encrypted)
        return refuse(file, MemberFault::encrypted);
    if (file.split || !file.sizeKnown) {
        archive::failMember(name(), member.name, file.split ? "split across volumes" : "size unknown");
        return false;
    }
    if (!file.dataComplete)
        return refuse(file, MemberFault::dataCutShort);
    std::vector<unsigned char> copy;
    const unsigned char* data = span(bytes, file.dataAt, member.packedSize, copy);
    if (!data)
        return refuse(file, MemberFault::dataCutShort);
    unpacker.setDictionarySize(file.dictionary);
    if (member.size > maxMemberSize ||
        !unpacker.unpack(data, static_cast<std::size_t>(member.packedSize),
                         static_cast<std::size_t>(member.size), file.solid, block)) {
        if (const char* reason = unpacker.failure())
            archive::failMember(name(), member.name, "%s", reason);
        else
            archive::failMember(name(), member.name, MemberFault::damagedData);
        return false;
    }
    return true;
}

// Unpacks a packed member. A member that starts its stream and is continued by none is
// unpacked on its own; any other continues the kept stream when that ended
// with a member before it in the same stream, and otherwise starts over at the stream's first
// member, the members on the way unpacked into nothing.
bool Rar5Archive::unpackPacked(const ByteSource& bytes, std::size_t at, MemberBlock& block) const
{
    if (links[at].previous == none && !links[at].hasNext) {
        Rar5Unpacker unpacker;
        return unpackOne(bytes, at, unpacker, &block);
    }
    std::lock_guard<std::mutex> hold(keptLock);
    std::vector<std::size_t> before;
    std::size_t earlier = links[at].previous;
    while (earlier != none && !(kept.unpacker && earlier == kept.last)) {
        before.push_back(earlier);
        earlier = links[earlier].previous;
    }
    if (earlier == none)
        kept.unpacker = std::make_unique<Rar5Unpacker>();
    kept.last = none;
    for (std::size_t n = before.size(); n-- > 0;) {
        if (!unpackOne(bytes, before[n], *kept.unpacker, nullptr)) {
            kept.unpacker.reset();
            return false;
        }
    }
    if (!unpackOne(bytes, at, *kept.unpacker, &block)) {
        kept.unpacker.reset();
        return false;
    }
    kept.last = at;
    return true;
}

} // namespace

std::unique_ptr<RarArchive> openRar5Archive(const ByteSource& bytes,
                                            const archive::ArchiveLocation& location)
{
    Rar5Headers headers;
    switch (readRar5Headers(bytes, headers)) {
    case Rar5Refusal::none:
        break;
    case Rar5Refusal::encryptedHeaders:
        archive::failArchive(location.name(), "encrypted headers: a password is needed");
        return nullptr;
    case Rar5Refusal::laterVolume:
        archive::failArchive(location.name(), "volume %llu of a multi-volume archive",
                             static_cast<unsigned long long>(headers.volumeNumber + 1));
        return nullptr;
    case Rar5Refusal::notRar5:
        archive::failArchive(location.name(), "damaged archive");
        return nullptr;
    }
    return std::make_unique<Rar5Archive>(location, std::move(headers.files));
}

} // namespace rar
} // namespace vitrel
