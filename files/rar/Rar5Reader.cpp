#include "files/rar/Rar5Reader.h"

#include "files/archive/ArchiveError.h"
#include "files/archive/ByteSource.h"
#include "files/archive/NameIndex.h"
#include "files/rar/DebugLog.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/Rar5Headers.h"
#include "platform/LibraryGuard.h"
#include "platform/ThreadLocale.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>

namespace vitrel {
namespace rar {

using archive::ByteSource;
using archive::MemberFault;

namespace {

// libarchive's block size when reading the archive file, and the most asked of it at a time.
constexpr std::size_t readBlockSize = 65536;

// Feeds libarchive the archive's bytes from a platform file, a block at a time.
struct FileFeed {
    const ByteSource* bytes;
    long long position = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(readBlockSize);
};

la_ssize_t feedRead(struct archive*, void* data, const void** block)
{
    FileFeed& feed = *static_cast<FileFeed*>(data);
    long long count = feed.bytes->readAt(feed.position, feed.buffer.data(),
                                         static_cast<long long>(feed.buffer.size()));
    if (count < 0)
        return ARCHIVE_FATAL;
    feed.position += count;
    *block = feed.buffer.data();
    return static_cast<la_ssize_t>(count);
}

la_int64_t feedSeek(struct archive*, void* data, la_int64_t offset, int whence)
{
    FileFeed& feed = *static_cast<FileFeed*>(data);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? feed.position : feed.bytes->size();
    long long target = base + offset;
    if (target < 0 || target > feed.bytes->size())
        return ARCHIVE_FATAL;
    feed.position = target;
    return target;
}

la_int64_t feedSkip(struct archive*, void* data, la_int64_t count)
{
    FileFeed& feed = *static_cast<FileFeed*>(data);
    long long skipped = std::min<long long>(count, feed.bytes->size() - feed.position);
    if (skipped < 0)
        return 0;
    feed.position += skipped;
    return skipped;
}

// Returns the name with every backslash turned into a slash.
std::string withSlashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// libarchive is guarded once (platform/LibraryGuard.h): it then takes the windows it frees
// again for the next member instead of fresh memory, and its time conversions are safe from
// several threads. Where it cannot be guarded it runs as it is.
// Returns a new reader of libarchive's, guarding the library first.
struct archive* newGuardedArchive()
{
    static const bool guarded = platform::guardLibrary("libarchive.so", appendDebugLog);
    (void)guarded;
    return archive_read_new();
}

// One RAR 5 archive open in libarchive, read entry by entry.
class LibarchiveReader {
public:
    explicit LibarchiveReader(const ByteSource& bytes) : archive(newGuardedArchive())
    {
        feed.bytes = &bytes;
        if (!archive)
            return;
        open = archive_read_support_format_rar5(archive) == ARCHIVE_OK && openBytes(bytes);
        if (!open)
            logError();
    }

    ~LibarchiveReader()
    {
        if (archive)
            archive_read_free(archive);
    }

    LibarchiveReader(const LibarchiveReader&) = delete;
    LibarchiveReader& operator=(const LibarchiveReader&) = delete;

    bool isOpen() const { return open; }

    // Moves to the next entry and tells whether it is the file header expected there: the
    // kit's own headers and libarchive's entries must name the same members in the same order.
    bool nextEntry(const Rar5FileHeader& expected)
    {
        int status = archive_read_next_header(archive, &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            logError();
            return false;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name)
            name = archive_entry_pathname(entry);
        if (name && withSlashes(name) == withSlashes(expected.member.name))
            return true;
        appendDebugLine("rar: " + expected.member.name + ": libarchive reads another entry here");
        return false;
    }

    // Reads the current entry's data whole into block; false on any error of libarchive's,
    // or when the data runs past the block's stated size.
    bool readData(MemberBlock& block)
    {
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_data_encrypted(entry))
            return false;
        std::vector<unsigned char> chunk(readBlockSize);
        for (;;) {
            la_ssize_t count = archive_read_data(archive, chunk.data(), chunk.size());
            if (count == 0)
                return true;
            if (count < 0) {
                logError();
                return false;
            }
            if (!block.append(chunk.data(), static_cast<std::size_t>(count)))
                return false;
        }
    }

private:
    // Opens the archive from its block, or through the feed from its file.
    bool openBytes(const ByteSource& bytes)
    {
        if (bytes.block())
            return archive_read_open_memory(archive, bytes.block(),
                                            static_cast<std::size_t>(bytes.size())) == ARCHIVE_OK;
        archive_read_set_callback_data(archive, &feed);
        archive_read_set_read_callback(archive, feedRead);
        archive_read_set_seek_callback(archive, feedSeek);
        archive_read_set_skip_callback(archive, feedSkip);
        return archive_read_open1(archive) == ARCHIVE_OK;
    }

    void logError()
    {
        if (const char* message = archive_error_string(archive))
            appendDebugLine(std::string("libarchive: ") + message);
    }

    FileFeed feed;
    struct archive* archive;
    struct archive_entry* entry = nullptr;
    bool open = false;
};

// Tells whether the header's member is one the kit lists.
bool isListed(const Rar5FileHeader& header)
{
    return header.isPlainFile() && header.sizeKnown && header.member.size <= maxMemberSize;
}

// Tells whether the member can be extracted whole, judging by its header; sets the reason
// when it cannot.
bool isExtractable(const std::string& archiveName, const Rar5FileHeader& header)
{
    const archive::ArchiveMember& member = header.member;
    if (member.encrypted)
        archive::failMember(archiveName, member.name, MemberFault::encrypted);
    else if (header.split)
        archive::failMember(archiveName, member.name, "split across volumes");
    else if (!header.sizeKnown)
        archive::failMember(archiveName, member.name, "size unknown");
    else if (!header.dataComplete)
        archive::failMember(archiveName, member.name, MemberFault::dataCutShort);
    else
        return memberFitsMemory(archiveName, member);
    return false;
}

// One RAR 5 archive, its file headers read; libarchive unpacks.
class Rar5Archive final : public RarArchive {
public:
    Rar5Archive(const archive::ArchiveLocation& location, std::vector<Rar5FileHeader>&& walked)
        : RarArchive(location), headers(std::move(walked))
    {
        reserveMembers(headers.size());
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (isListed(headers[i])) {
                fileOf.push_back(i);
                addMember(headers[i].member);
            }
        }
    }

    bool extract(std::size_t member, ExtractedMember& out) const override;

private:
    std::vector<Rar5FileHeader> headers;
    std::vector<std::size_t> fileOf; // the file header of each member
};

bool Rar5Archive::extract(std::size_t index, ExtractedMember& out) const
{
    out = ExtractedMember();
    if (index >= fileOf.size())
        return false;
    const Rar5FileHeader& wanted = headers[fileOf[index]];
    const archive::ArchiveMember& member = wanted.member;
    if (!isExtractable(name(), wanted))
        return false;
    std::unique_ptr<ByteSource> bytes = openBytes();
    if (!bytes)
        return false;
    platform::ThreadUtf8Locale locale;
    LibarchiveReader archive(*bytes);
    if (!archive.isOpen()) {
        archive::failArchive(name(), "damaged archive");
        return false;
    }
    // Passing over the earlier entries makes libarchive unpack them when the archive is solid.
    for (std::size_t i = 0; i < fileOf[index]; ++i) {
        if (!archive.nextEntry(headers[i])) {
            archive::failMember(name(), member.name, "damaged archive");
            return false;
        }
    }
    std::size_t total = static_cast<std::size_t>(member.size);
    MemberBlock block(total);
    if (!archive.nextEntry(wanted) || !archive.readData(block) || block.size() != total) {
        archive::failMember(name(), member.name, MemberFault::damagedData);
        return false;
    }
    // libarchive checks the CRC-32 of packed members only; the kit checks every member's.
    if (member.hasCrc && block.crc32() != member.crc) {
        archive::failMember(name(), member.name, MemberFault::crcMismatch);
        return false;
    }
    void* result = block.release();
    if (!result) {
        archive::failMember(name(), member.name, MemberFault::outOfMemory);
        return false;
    }
    out = ExtractedMember(result, total);
    return true;
}

} // namespace

std::unique_ptr<RarArchive> openRar5Archive(const ByteSource& bytes,
                                            const archive::ArchiveLocation& location)
{
    std::vector<Rar5FileHeader> headers;
    if (!readRar5FileHeaders(bytes, headers)) {
        archive::failArchive(location.name(), "damaged archive");
        return nullptr;
    }
    // libarchive must at least open the archive and agree on its first member; listing
    // everything through it would unpack the whole of a solid archive.
    platform::ThreadUtf8Locale locale;
    LibarchiveReader archive(bytes);
    if (!archive.isOpen() || (!headers.empty() && !archive.nextEntry(headers.front()))) {
        archive::failArchive(location.name(), "damaged archive");
        return nullptr;
    }
    return std::make_unique<Rar5Archive>(location, std::move(headers));
}

} // namespace rar
} // namespace vitrel
