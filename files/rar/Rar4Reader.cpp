#include "files/rar/Rar4Reader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/rar/ArchiveBytes.h"
#include "files/rar/DebugLog.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/MemberNames.h"
#include "files/rar/Rar15Unpacker.h"
#include "files/rar/Rar4Headers.h"
#include "files/rar/UnarrUnpacker.h"

#include <algorithm>
#include <vector>

namespace vitrel {
namespace rar {

namespace {

constexpr long long mainHeaderAt = 7;             // after the signature
constexpr unsigned char firstVersionOf20 = 20;    // versions below pack with the 1.5 method

// Copies are read from the archive this many bytes at a time.
constexpr std::size_t chunkSize = 65536;

bool isRar15Method(const Rar4FileHeader& file)
{
    return !file.isStored() && file.version < firstVersionOf20;
}

// One extraction: the archive's headers, the member asked for, and the ways to unpack it.
class Extraction {
public:
    Extraction(const ArchiveBytes& bytes, const Rar4Headers& headers, std::size_t index)
        : bytes(bytes), headers(headers), index(index), file(headers.files[index])
    {
    }

    // Unpacks the member into a new block; null, with a reason, when it cannot be had whole
    // and intact.
    void* run(std::uint32_t& size)
    {
        long long limit = getLimits().maxFileBytes;
        if (file.isEncrypted())
            return refuse("encrypted member");
        if (file.isSplit())
            return refuse("split across volumes");
        if (file.unpackedSize > maxMemberSize ||
            file.unpackedSize > static_cast<std::uint64_t>(limit)) {
            setError("%s: member of %llu bytes exceeds the limit of %lld bytes", file.name.c_str(),
                     static_cast<unsigned long long>(file.unpackedSize), limit);
            return nullptr;
        }
        if (!file.isStored() && !isRar15Method(file) && !unarrUnpacks(file.version)) {
            setError("%s: packed with an unsupported method (RAR format version %u.%u)",
                     file.name.c_str(), file.version / 10u, file.version % 10u);
            return nullptr;
        }
        if (!file.isStored() && !isRar15Method(file) && !unarrAvailable()) {
            setError("%s: packed with a method this build does not unpack (RAR format version %u.%u)",
                     file.name.c_str(), file.version / 10u, file.version % 10u);
            return nullptr;
        }
        if (!file.dataWithin(bytes.size()))
            return refuse("damaged packed data");
        MemberBlock block(static_cast<std::size_t>(file.unpackedSize));
        bool whole = file.isStored()    ? copyStored(block)
                     : isRar15Method(file) ? unpackRar15(block)
                                           : unpackWithLibrary(block);
        if (!whole || block.size() != file.unpackedSize)
            return refuse("damaged packed data");
        if (block.crc32() != file.fileCrc)
            return refuse("CRC-32 mismatch");
        void* contents = block.release();
        if (!contents)
            return refuse("out of memory");
        size = static_cast<std::uint32_t>(file.unpackedSize);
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
        if (file.packedSize < file.unpackedSize)
            return false;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkSize, file.unpackedSize)));
        long long at = file.dataAt;
        while (block.size() < file.unpackedSize) {
            std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size(), file.unpackedSize - block.size()));
            if (!bytes.read(at, chunk.data(), count) || !block.append(chunk.data(), count))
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
        return bytes.read(at, copy.data(), copy.size()) ? copy.data() : nullptr;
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
            const unsigned char* data = span(earlier.dataAt, earlier.packedSize, copy);
            if (!data || earlier.unpackedSize > maxMemberSize ||
                !unpacker.unpack(data, static_cast<std::size_t>(earlier.packedSize),
                                 static_cast<std::size_t>(earlier.unpackedSize), n > 0, nullptr))
                return false;
        }
        const unsigned char* data = span(file.dataAt, file.packedSize, copy);
        return data && unpacker.unpack(data, static_cast<std::size_t>(file.packedSize),
                                       static_cast<std::size_t>(file.unpackedSize),
                                       !chain.empty(), &block);
    }

    // Has libunarr unpack the member. It is shown only what it needs: in a solid archive the
    // archive up to the member's end, otherwise the signature, the main header and the member.
    bool unpackWithLibrary(MemberBlock& block)
    {
        std::uint64_t end = static_cast<std::uint64_t>(file.dataAt) + file.packedSize;
        bool solid = continuesSolid(index, index > 0);
        std::vector<unsigned char> copy;
        if (solid) {
            std::uint64_t produced = 0;
            for (std::size_t i = 0; i <= index; ++i)
                produced += headers.files[i].plainFile ? headers.files[i].unpackedSize : 0;
            const unsigned char* prefix = span(0, end, copy);
            return prefix && unpackWithUnarr(prefix, static_cast<std::size_t>(end), file.offset,
                                             produced, block);
        }
        std::uint64_t headerBytes = static_cast<std::uint64_t>(file.dataAt - file.offset);
        std::uint64_t mainBytes = static_cast<std::uint64_t>(headers.mainHeaderEnd - mainHeaderAt);
        std::vector<unsigned char> archive(static_cast<std::size_t>(mainHeaderAt + mainBytes));
        if (!bytes.read(0, archive.data(), archive.size()))
            return false;
        const unsigned char* member = span(file.offset, headerBytes + file.packedSize, copy);
        if (!member)
            return false;
        long long entryAt = static_cast<long long>(archive.size());
        archive.insert(archive.end(), member, member + headerBytes + file.packedSize);
        return unpackWithUnarr(archive.data(), archive.size(), entryAt, file.unpackedSize, block);
    }

    // Sets the reason for the member, notes it in the debug log and returns null.
    void* refuse(const char* reason) const
    {
        setError("%s: %s", file.name.c_str(), reason);
        appendDebugLine("rar: " + bytes.path() + ": " + file.name + ": " + reason);
        return nullptr;
    }

    const ArchiveBytes& bytes;
    const Rar4Headers& headers;
    std::size_t index;
    const Rar4FileHeader& file;
};

} // namespace

bool listRar4Members(const ArchiveBytes& bytes, std::vector<RarEntry>& members)
{
    Rar4Headers headers;
    if (!readRar4Headers(bytes, headers)) {
        setError("damaged archive");
        return false;
    }
    for (const Rar4FileHeader& file : headers.files) {
        if (file.plainFile && file.unpackedSize <= maxMemberSize)
            members.push_back({file.name, static_cast<std::uint32_t>(file.unpackedSize)});
    }
    return true;
}

void* extractRar4Member(const ArchiveBytes& bytes, const std::string& memberName,
                        std::uint32_t& size)
{
    size = 0;
    Rar4Headers headers;
    if (!readRar4Headers(bytes, headers)) {
        setError("damaged archive");
        return nullptr;
    }
    for (std::size_t i = 0; i < headers.files.size(); ++i) {
        const Rar4FileHeader& file = headers.files[i];
        if (file.plainFile && memberNamesMatch(file.name, memberName))
            return Extraction(bytes, headers, i).run(size);
    }
    setError("%s: not in the archive", memberName.c_str());
    return nullptr;
}

} // namespace rar
} // namespace vitrel
