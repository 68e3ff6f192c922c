#include "files/rar/Rar4Reader.h"

#include "files/archive/ArchiveError.h"
#include "files/archive/ByteSource.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar15Unpacker.h"
#include "files/rar/Rar20Unpacker.h"
#include "files/rar/Rar29Unpacker.h"
#include "files/rar/Rar4Headers.h"
#include "files/rar/Unpacker.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vitrel {
namespace rar {

using archive::ByteSource;
using archive::MemberFault;

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Copies are read from the archive this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

// The ways a member's data is packed, told by the format version its header names.
enum class Method { stored, rar15, rar20, rar29, unknown };

Method methodOf(const Rar4FileHeader& file)
{
    if (file.isStored())
        return Method::stored;
    if (file.version < 20)
        return Method::rar15;
    if (file.version == 20 || file.version == 26)
        return Method::rar20;
    if (file.version == 29 || file.version == 36)
        return Method::rar29;
    return Method::unknown;
}

// The most memory a PPMd model of a stream may take: what the format allows, but no more than
// a fixed allowance beyond what the stream yields, so a short member cannot buy a large model.
constexpr std::uint64_t ppmdAllowance = 60u << 20;

std::size_t ppmdBoundFor(std::uint64_t streamBytes)
{
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(VITREL_RAR_MAX_PPMD_MODEL, ppmdAllowance + streamBytes));
}

// A new unpacker of the kit's own for the method, with the window given and, for the 2.9
// method, PPMd models bounded by the stream's size; null for a method the kit does not know.
std::unique_ptr<Unpacker> newUnpacker(Method method, std::size_t window, std::uint64_t streamBytes)
{
    switch (method) {
    case Method::rar15:
        return std::make_unique<UnpackerFor<Rar15Unpacker>>();
    case Method::rar20:
        return std::make_unique<UnpackerFor<Rar20Unpacker>>(window);
    case Method::rar29:
        return std::make_unique<UnpackerFor<Rar29Unpacker>>(window, ppmdBoundFor(streamBytes));
    default:
        return nullptr;
    }
}

// Where a packed member stands in its stream: the member whose data it continues (none when
// it starts afresh), and the bytes its stream yields from it on.
struct StreamLink {
    std::size_t previous = none;
    bool hasNext = false;
    std::uint64_t restOfStream = 0;
};

// Links every packed member to the member of the same method whose stream it continues: each
// member that the archive or its header marks solid continues the latest packed one.
std::vector<StreamLink> linkStreams(const Rar4Headers& headers)
{
    std::vector<StreamLink> links(headers.files.size());
    std::size_t latest[5] = {none, none, none, none, none};
    for (std::size_t i = 0; i < headers.files.size(); ++i) {
        const Rar4FileHeader& file = headers.files[i];
        const Method method = methodOf(file);
        if (!file.plainFile || method == Method::stored || method == Method::unknown)
            continue;
        std::size_t& before = latest[static_cast<int>(method)];
        if (before != none && (file.continuesSolid() || headers.isSolid())) {
            links[i].previous = before;
            links[before].hasNext = true;
        }
        before = i;
    }
    for (std::size_t i = links.size(); i-- > 0;) {
        StreamLink& link = links[i];
        // A member above the largest the kit extracts fails its stream anyway; counting it no
        // larger keeps the sums from overflowing.
        link.restOfStream += std::min<std::uint64_t>(headers.files[i].member.size, maxMemberSize + 1);
        if (link.previous != none)
            links[link.previous].restOfStream += link.restOfStream;
    }
    return links;
}

// The window a stream needs: the dictionary its header declares, but no larger than the
// smallest power of two that holds what the stream yields.
std::size_t windowFor(const Rar4FileHeader& file, std::uint64_t streamBytes)
{
    const std::size_t declared = std::size_t(64 * 1024) << ((file.flags >> 5) & 7);
    std::size_t window = 64 * 1024;
    while (window < declared && window < streamBytes)
        window *= 2;
    return window;
}

// One archive in the RAR 1.5 to 4 format, its headers read.
class Rar4Archive final : public RarArchive {
public:
    Rar4Archive(const archive::ArchiveLocation& location, Rar4Headers&& walked)
        : RarArchive(location), headers(std::move(walked)), links(linkStreams(headers))
    {
        reserveMembers(headers.files.size());
        memberOf.assign(headers.files.size(), none);
        for (std::size_t i = 0; i < headers.files.size(); ++i) {
            Rar4FileHeader& file = headers.files[i];
            if (file.plainFile && file.member.size <= maxMemberSize) {
                // The name moves to the list; the header keeps the rest.
                memberOf[i] = fileOf.size();
                fileOf.push_back(i);
                addMember(std::move(file.member));
            }
        }
    }

    bool extract(std::size_t member, ExtractedMember& out) const override;

private:
    // Tells whether the member whose header is at at may be extracted at all, judging by its
    // header; sets the reason when not.
    bool isExtractable(std::size_t at) const;
    bool copyStored(const ByteSource& bytes, std::size_t at, MemberBlock& block) const;
    bool unpackPacked(const ByteSource& bytes, std::size_t at, MemberBlock& block) const;
    // Unpacks the member at at with the unpacker into block (null: into nothing, on the way
    // to the member at wanted, whose reason a failure sets).
    bool unpackOne(const ByteSource& bytes, std::size_t at, std::size_t wanted, Unpacker& unpacker,
                   MemberBlock* block) const;
    // The name of the member whose header is at at (members not listed have none here).
    const std::string& nameOf(std::size_t at) const
    {
        static const std::string unnamed;
        return memberOf[at] == none ? unnamed : members()[memberOf[at]].name;
    }

    // Sets the reason for the member whose header is at at and returns false.
    bool refuse(std::size_t at, MemberFault fault) const
    {
        archive::failMember(name(), nameOf(at), fault);
        return false;
    }

    Rar4Headers headers;
    std::vector<StreamLink> links;     // one per file header
    std::vector<std::size_t> fileOf;   // the file header of each member
    std::vector<std::size_t> memberOf; // the member of each file header, or none

    // The stream of the latest solid member unpacked, ready for the member that continues it.
    struct KeptStream {
        std::unique_ptr<Unpacker> unpacker;
        std::size_t last = none;       // the file header of the member it ended with
    };
    mutable std::mutex keptLock;
    mutable KeptStream kept;
};

// Gives count bytes of the archive at at: the block itself, or a copy read from the file.
const unsigned char* span(const ByteSource& bytes, long long at, std::uint64_t count,
                          std::vector<unsigned char>& copy)
{
    if (at < 0 || at > bytes.size() || count > static_cast<std::uint64_t>(bytes.size() - at))
        return nullptr;
    if (bytes.block())
        return bytes.block() + at;
    copy.resize(static_cast<std::size_t>(count));
    return bytes.readWhole(at, copy.data(), static_cast<long long>(count)) ? copy.data() : nullptr;
}

bool Rar4Archive::isExtractable(std::size_t at) const
{
    const Rar4FileHeader& file = headers.files[at];
    const archive::ArchiveMember& member = members()[memberOf[at]];
    if (member.encrypted)
        return refuse(at, MemberFault::encrypted);
    if (file.isSplit()) {
        archive::failMember(name(), member.name, "split across volumes");
        return false;
    }
    if (!memberFitsMemory(name(), member))
        return false;
    const Method method = methodOf(file);
    if (method == Method::unknown) {
        archive::failMember(name(), member.name,
                            "packed with an unsupported method (RAR format version %u.%u)",
                            file.version / 10u, file.version % 10u);
        return false;
    }
    if (!file.dataComplete)
        return refuse(at, MemberFault::dataCutShort);
    return true;
}

bool Rar4Archive::extract(std::size_t member, ExtractedMember& out) const
{
    out = ExtractedMember();
    if (member >= fileOf.size())
        return false;
    const std::size_t at = fileOf[member];
    const Rar4FileHeader& file = headers.files[at];
    if (!isExtractable(at))
        return false;
    std::unique_ptr<ByteSource> bytes = openBytes();
    if (!bytes)
        return false;
    MemberBlock block(static_cast<std::size_t>(file.member.size));
    const bool whole = file.isStored() ? copyStored(*bytes, at, block)
                                       : unpackPacked(*bytes, at, block);
    if (!whole)
        return false;
    if (block.size() != file.member.size)
        return refuse(at, MemberFault::damagedData);
    if (block.crc32() != file.member.crc)
        return refuse(at, MemberFault::crcMismatch);
    const std::size_t size = block.size();
    void* contents = block.release();
    if (!contents)
        return refuse(at, MemberFault::outOfMemory);
    out = ExtractedMember(contents, size);
    return true;
}

bool Rar4Archive::copyStored(const ByteSource& bytes, std::size_t at, MemberBlock& block) const
{
    const Rar4FileHeader& file = headers.files[at];
    const archive::ArchiveMember& member = file.member;
    if (member.packedSize < member.size)
        return refuse(at, MemberFault::dataCutShort);
    if (bytes.block())
        return block.append(bytes.block() + file.dataAt, static_cast<std::size_t>(member.size)) ||
               refuse(at, MemberFault::outOfMemory);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, member.size)));
    long long offset = file.dataAt;
    while (block.size() < member.size) {
        std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), member.size - block.size()));
        if (!bytes.readWhole(offset, chunk.data(), static_cast<long long>(count)))
            return refuse(at, MemberFault::dataCutShort);
        if (!block.append(chunk.data(), count))
            return refuse(at, MemberFault::outOfMemory);
        offset += static_cast<long long>(count);
    }
    return true;
}

bool Rar4Archive::unpackOne(const ByteSource& bytes, std::size_t at, std::size_t wanted,
                            Unpacker& unpacker, MemberBlock* block) const
{
    const Rar4FileHeader& file = headers.files[at];
    const archive::ArchiveMember& member = file.member;
    std::vector<unsigned char> copy;
    const unsigned char* data = span(bytes, file.dataAt, member.packedSize, copy);
    const char* reason = nullptr;
    if (!data) {
        reason = "data cut short";
    } else if (member.size > maxMemberSize ||
               !unpacker.unpack(data, static_cast<std::size_t>(member.packedSize),
                                static_cast<std::size_t>(member.size), links[at].previous != none,
                                block)) {
        const char* said = unpacker.failure();
        reason = said && *said ? said : "damaged compressed data";
    } else {
        return true;
    }
    if (at == wanted)
        archive::failMember(name(), nameOf(at), "%s", reason);
    else
        archive::failMember(name(), nameOf(wanted), "%s (in %s, earlier in its solid stream)",
                            reason, nameOf(at).c_str());
    return false;
}

// Unpacks a packed member. A member that starts its stream and is continued by none is
// unpacked on its own; any other continues the kept stream when that ended with a member
// before it in the same stream, and otherwise starts over at the stream's first member, the
// members on the way unpacked into nothing.
bool Rar4Archive::unpackPacked(const ByteSource& bytes, std::size_t at, MemberBlock& block) const
{
    const Method method = methodOf(headers.files[at]);
    if (links[at].previous == none && !links[at].hasNext) {
        std::unique_ptr<Unpacker> unpacker = newUnpacker(
            method, windowFor(headers.files[at], links[at].restOfStream), links[at].restOfStream);
        return unpackOne(bytes, at, at, *unpacker, &block);
    }
    std::lock_guard<std::mutex> hold(keptLock);
    std::vector<std::size_t> before;
    std::size_t earlier = links[at].previous;
    while (earlier != none && !(kept.unpacker && earlier == kept.last)) {
        before.push_back(earlier);
        earlier = links[earlier].previous;
    }
    if (earlier == none) {
        const std::size_t first = before.empty() ? at : before.back();
        kept.unpacker = newUnpacker(method, windowFor(headers.files[first], links[first].restOfStream),
                                    links[first].restOfStream);
    }
    kept.last = none;
    for (std::size_t n = before.size(); n-- > 0;) {
        if (!unpackOne(bytes, before[n], at, *kept.unpacker, nullptr)) {
            kept.unpacker.reset();
            return false;
        }
    }
    if (!unpackOne(bytes, at, at, *kept.unpacker, &block)) {
        kept.unpacker.reset();
        return false;
    }
    kept.last = at;
    return true;
}

} // namespace

std::unique_ptr<RarArchive> openRar4Archive(const ByteSource& bytes,
                                            const archive::ArchiveLocation& location)
{
    Rar4Headers headers;
    switch (readRar4Headers(bytes, headers)) {
    case Rar4Refusal::none:
        break;
    case Rar4Refusal::encryptedHeaders:
        archive::failArchive(location.name(), "encrypted headers: a password is needed");
        return nullptr;
    case Rar4Refusal::notRar4:
    case Rar4Refusal::damaged:
        archive::failArchive(location.name(), "damaged archive");
        return nullptr;
    }
    if (headers.isLaterVolume()) {
        if (headers.volumeNumber > 0)
            archive::failArchive(location.name(), "volume %d of a multi-volume archive",
                                 headers.volumeNumber + 1);
        else
            archive::failArchive(location.name(), "a later volume of a multi-volume archive");
        return nullptr;
    }
    return std::make_unique<Rar4Archive>(location, std::move(headers));
}

} // namespace rar
} // namespace vitrel
