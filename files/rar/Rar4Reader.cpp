#include "files/rar/Rar4Reader.h"

#include "files/archive/ArchiveError.h"
#include "files/archive/ByteSource.h"
#include "files/archive/NameIndex.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar15Unpacker.h"
#include "files/rar/Rar29Unpacker.h"
#include "files/rar/Rar4Headers.h"
#include "files/rar/UnarrUnpacker.h"

#include <algorithm>
#include <vector>

namespace vitrel {
namespace rar {

using archive::ByteSource;
using archive::MemberFault;

namespace {

constexpr long long mainHeaderAt = 7;             // after the signature
constexpr unsigned char firstVersionOf20 = 20;    // versions below pack with the 1.5 method

// Copies are read from the archive this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

bool isRar15Method(const Rar4FileHeader& file)
{
    return !file.isStored() && file.version < firstVersionOf20;
}

// Tells whether the member is packed with the method of RAR 2.9 to 4 (versions 2.9 and 3.6).
bool isRar29Method(const Rar4FileHeader& file)
{
    return !file.isStored() && (file.version == 29 || file.version == 36);
}

// The dictionary size the member's flags give, 64 KiB to 4 MiB.
std::size_t dictionaryOf(const Rar4FileHeader& file)
{
    return std::size_t(0x10000) << ((file.flags >> 5) & 7);
}

// One extraction: the archive's headers, the member asked for, and the ways to unpack it.
class Extraction {
public:
    Extraction(const ByteSource& bytes, const std::string& archiveName, const Rar4Headers& headers,
               std::size_t index)
        : bytes(bytes), archiveName(archiveName), headers(headers), index(index),
          file(headers.files[index]), member(file.member)
    {
    }

    // Unpacks the member into a new block; null, with a reason, when it cannot be had whole
    // and intact.
    void* run(std::uint32_t& size)
    {
        if (member.encrypted)
            return refuse(MemberFault::encrypted);
        if (file.isSplit()) {
            archive::failMember(archiveName, member.name, "split across volumes");
            return nullptr;
        }
        if (!memberFitsMemory(archiveName, member))
            return nullptr;
        const bool library = !file.isStored() && !isRar15Method(file) && !isRar29Method(file);
        if (library && !unarrUnpacks(file.version)) {
            archive::failMember(archiveName, member.name,
                                "packed with an unsupported method (RAR format version %u.%u)",
                                file.version / 10u, file.version % 10u);
            return nullptr;
        }
        if (library && !unarrAvailable()) {
            archive::failMember(archiveName, member.name,
                                "packed with a method this build does not unpack (RAR format version %u.%u)",
                                file.version / 10u, file.version % 10u);
            return nullptr;
        }
        if (!file.dataWithin(bytes.size()))
            return refuse(MemberFault::damagedData);
        MemberBlock block(static_cast<std::size_t>(member.size));
        if (isRar29Method(file))
            return unpackRar29(block, size);
        bool whole = file.isStored()    ? copyStored(block)
                     : isRar15Method(file) ? unpackRar15(block)
                                           : unpackWithLibrary(block);
        if (!whole || block.size() != member.size)
            return refuse(MemberFault::damagedData);
        if (block.crc32() != member.crc)
            return refuse(MemberFault::crcMismatch);
        void* contents = block.release();
        if (!contents)
            return refuse(MemberFault::outOfMemory);
        size = static_cast<std::uint32_t>(member.size);
        return contents;
    }

private:
    // Tells whether the member at i continues the data of the packed member before it.
    bool continuesSolid(std::size_t i, bool earlierPacked) const
    {
        return headers.files[i].continuesSolid() || (headers.isSolid() && earlierPacked);
    }

    bool copyStored(MemberBlock& block)
    {
        if (member.packedSize < member.size)
            return false;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkSize, member.size)));
        long long at = file.dataAt;
        while (block.size() < member.size) {
            std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size(), member.size - block.size()));
            if (!bytes.readWhole(at, chunk.data(), static_cast<long long>(count)) ||
                !block.append(chunk.data(), count))
                return false;
            at += static_cast<long long>(count);
        }
        return true;
    }

    // Gives count bytes of the archive at at: the block itself, or a copy read from the file.
    const unsigned char* span(long long at, std::uint64_t count, std::vector<unsigned char>& copy) const
    {
        if (at < 0 || at > bytes.size() || count > static_cast<std::uint64_t>(bytes.size() - at))
            return nullptr;
        if (bytes.block())
            return bytes.block() + at;
        copy.resize(static_cast<std::size_t>(count));
        return bytes.readWhole(at, copy.data(), static_cast<long long>(count)) ? copy.data() : nullptr;
    }

    // Unpacks a member packed with the RAR 1.5 method; in a solid archive the packed members
    // before it, back to the last one that starts afresh, are unpacked first into nothing.
    bool unpackRar15(MemberBlock& block)
    {
        std::vector<std::size_t> chain;
        for (std::size_t i = 0; i < index; ++i) {
            const Rar4FileHeader& earlier = headers.files[i];
            if (!earlier.plainFile || !isRar15Method(earlier))
                continue;
            if (!continuesSolid(i, !chain.empty()))
                chain.clear();
            chain.push_back(i);
        }
        if (!continuesSolid(index, !chain.empty()))
            chain.clear();
        Rar15Unpacker unpacker;
        std::vector<unsigned char> copy;
        for (std::size_t n = 0; n < chain.size(); ++n) {
            const Rar4FileHeader& earlier = headers.files[chain[n]];
            const archive::ArchiveMember& packed = earlier.member;
            const unsigned char* data = span(earlier.dataAt, packed.packedSize, copy);
            if (!data || packed.size > maxMemberSize ||
                !unpacker.unpack(data, static_cast<std::size_t>(packed.packedSize),
                                 static_cast<std::size_t>(packed.size), n > 0, nullptr))
                return false;
        }
        const unsigned char* data = span(file.dataAt, member.packedSize, copy);
        return data && unpacker.unpack(data, static_cast<std::size_t>(member.packedSize),
                                       static_cast<std::size_t>(member.size), !chain.empty(),
                                       &block);
    }

    // Unpacks a member packed with the method of RAR 2.9 to 4, after the members of its solid
    // stream before it, and checks it whole.
    void* unpackRar29(MemberBlock& block, std::uint32_t& size)
    {
        std::vector<std::size_t> chain;
        for (std::size_t i = 0; i < index; ++i) {
            const Rar4FileHeader& earlier = headers.files[i];
            if (!earlier.plainFile || !isRar29Method(earlier))
                continue;
            if (!continuesSolid(i, !chain.empty()))
                chain.clear();
            chain.push_back(i);
        }
        if (!continuesSolid(index, !chain.empty()))
            chain.clear();
        std::size_t dictionary = dictionaryOf(file);
        std::uint64_t streamBytes = member.size;
        for (std::size_t i : chain) {
            dictionary = std::max(dictionary, dictionaryOf(headers.files[i]));
            streamBytes += headers.files[i].member.size;
        }
        // A PPMd model may take what the format allows, but no more than a fixed allowance
        // beyond what the stream yields, so a short member cannot buy a large model.
        const std::uint64_t ppmdAllowance = std::uint64_t(60) << 20;
        Rar29Unpacker unpacker(dictionary, static_cast<std::size_t>(std::min<std::uint64_t>(
                                               VITREL_RAR_MAX_PPMD_MODEL, ppmdAllowance + streamBytes)));
        std::vector<unsigned char> copy;
        for (std::size_t n = 0; n < chain.size(); ++n) {
            const Rar4FileHeader& earlier = headers.files[chain[n]];
            const archive::ArchiveMember& packed = earlier.member;
            const unsigned char* data = span(earlier.dataAt, packed.packedSize, copy);
            if (!data || packed.size > maxMemberSize)
                return refuse(MemberFault::damagedData);
            if (!unpacker.unpack(data, static_cast<std::size_t>(packed.packedSize),
                                 static_cast<std::size_t>(packed.size), n > 0, nullptr)) {
                archive::failMember(archiveName, member.name, "%s (in %s, earlier in its solid stream)",
                                    unpacker.failure(), packed.name.c_str());
                return nullptr;
            }
        }
        const unsigned char* data = span(file.dataAt, member.packedSize, copy);
        if (!data)
            return refuse(MemberFault::damagedData);
        if (!unpacker.unpack(data, static_cast<std::size_t>(member.packedSize),
                             static_cast<std::size_t>(member.size), !chain.empty(), &block)) {
            archive::failMember(archiveName, member.name, "%s", unpacker.failure());
            return nullptr;
        }
        if (block.size() != member.size)
            return refuse(MemberFault::damagedData);
        if (block.crc32() != member.crc)
            return refuse(MemberFault::crcMismatch);
        void* contents = block.release();
        if (!contents)
            return refuse(MemberFault::outOfMemory);
        size = static_cast<std::uint32_t>(member.size);
        return contents;
    }

    // Has libunarr unpack the member. It is shown only what it needs: in a solid archive the
    // archive up to the member's end, otherwise the signature, the main header and the member.
    bool unpackWithLibrary(MemberBlock& block)
    {
        std::uint64_t end = static_cast<std::uint64_t>(file.dataAt) + member.packedSize;
        bool solid = continuesSolid(index, index > 0);
        std::vector<unsigned char> copy;
        if (solid) {
            std::uint64_t produced = 0;
            for (std::size_t i = 0; i <= index; ++i)
                produced += headers.files[i].plainFile ? headers.files[i].member.size : 0;
            const unsigned char* prefix = span(0, end, copy);
            return prefix && unpackWithUnarr(prefix, static_cast<std::size_t>(end),
                                             static_cast<long long>(member.offset), produced, block);
        }
        const long long headerAt = static_cast<long long>(member.offset);
        std::uint64_t headerBytes = static_cast<std::uint64_t>(file.dataAt - headerAt);
        std::uint64_t mainBytes = static_cast<std::uint64_t>(headers.mainHeaderEnd - mainHeaderAt);
        std::vector<unsigned char> shown(static_cast<std::size_t>(mainHeaderAt + mainBytes));
        if (!bytes.readWhole(0, shown.data(), static_cast<long long>(shown.size())))
            return false;
        const unsigned char* entry = span(headerAt, headerBytes + member.packedSize, copy);
        if (!entry)
            return false;
        long long entryAt = static_cast<long long>(shown.size());
        shown.insert(shown.end(), entry, entry + headerBytes + member.packedSize);
        return unpackWithUnarr(shown.data(), shown.size(), entryAt, member.size, block);
    }

    // Sets the reason for the member and returns null.
    void* refuse(MemberFault fault) const
    {
        archive::failMember(archiveName, member.name, fault);
        return nullptr;
    }

    const ByteSource& bytes;
    const std::string& archiveName;
    const Rar4Headers& headers;
    std::size_t index;
    const Rar4FileHeader& file;
    const archive::ArchiveMember& member;
};

} // namespace

bool listRar4Members(const ByteSource& bytes, const std::string& archiveName,
                     std::vector<RarEntry>& members)
{
    Rar4Headers headers;
    if (!readRar4Headers(bytes, headers)) {
        archive::failArchive(archiveName, "damaged archive");
        return false;
    }
    for (const Rar4FileHeader& file : headers.files) {
        if (file.plainFile && file.member.size <= maxMemberSize)
            members.push_back(file.member);
    }
    return true;
}

void* extractRar4Member(const ByteSource& bytes, const std::string& archiveName,
                        const std::string& memberName, std::uint32_t& size)
{
    size = 0;
    Rar4Headers headers;
    if (!readRar4Headers(bytes, headers)) {
        archive::failArchive(archiveName, "damaged archive");
        return nullptr;
    }
    const std::string wanted = archive::foldName(memberName);
    for (std::size_t i = 0; i < headers.files.size(); ++i) {
        const Rar4FileHeader& file = headers.files[i];
        if (file.plainFile && archive::foldName(file.member.name) == wanted)
            return Extraction(bytes, archiveName, headers, i).run(size);
    }
    archive::failMember(archiveName, memberName, "not in the archive");
    return nullptr;
}

} // namespace rar
} // namespace vitrel
