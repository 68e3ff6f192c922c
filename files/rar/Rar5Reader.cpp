#include "files/rar/Rar5Reader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/rar/ArchiveBytes.h"
#include "files/rar/DebugLog.h"
#include "files/rar/MemberBlock.h"
#include "files/rar/MemberNames.h"
#include "files/rar/Rar5Headers.h"
#include "platform/ThreadLocale.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>

namespace vitrel {
namespace rar {

namespace {

// libarchive's block size when reading the archive file, and the most asked of it at a time.
constexpr std::size_t readBlockSize = 65536;

// Feeds libarchive the archive's bytes from a platform file, a block at a time.
struct FileFeed {
    const ArchiveBytes* bytes;
    long long position = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(readBlockSize);
};

la_ssize_t feedRead(struct archive*, void* data, const void** block)
{
    FileFeed& feed = *static_cast<FileFeed*>(data);
    long long count = feed.bytes->readSome(feed.position, feed.buffer.data(), feed.buffer.size());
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

// One RAR 5 archive open in libarchive, read entry by entry.
class Rar5Archive {
public:
    explicit Rar5Archive(const ArchiveBytes& bytes) : archive(archive_read_new())
    {
        feed.bytes = &bytes;
        if (!archive)
            return;
        open = archive_read_support_format_rar5(archive) == ARCHIVE_OK && openBytes(bytes);
        if (!open)
            logError();
    }

    ~Rar5Archive()
    {
        if (archive)
            archive_read_free(archive);
    }

    Rar5Archive(const Rar5Archive&) = delete;
    Rar5Archive& operator=(const Rar5Archive&) = delete;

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
        if (name && withSlashes(name) == withSlashes(expected.name))
            return true;
        appendDebugLine("rar: " + expected.name + ": libarchive reads another entry here");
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
    bool openBytes(const ArchiveBytes& bytes)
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

// Sets the reason the member is not extracted, notes it in the debug log and returns null.
void* refuse(const ArchiveBytes& bytes, const Rar5FileHeader& header, const char* reason)
{
    setError("%s: %s", header.name.c_str(), reason);
    appendDebugLine("rar: " + bytes.path() + ": " + header.name + ": " + reason);
    return nullptr;
}

// Tells whether the header's member is one the kit lists.
bool isListed(const Rar5FileHeader& header)
{
    return header.isPlainFile() && header.sizeKnown && header.unpackedSize <= maxMemberSize;
}

// Returns why the member cannot be extracted whole, or null when nothing stands in the way.
const char* refusalOf(const Rar5FileHeader& header)
{
    if (header.encrypted)
        return "encrypted member";
    if (header.split)
        return "split across volumes";
    if (!header.sizeKnown || header.unpackedSize > maxMemberSize)
        return "size unknown or too large";
    if (!header.dataComplete)
        return "data cut short";
    return nullptr;
}

} // namespace

bool listRar5Members(const ArchiveBytes& bytes, std::vector<RarEntry>& members)
{
    std::vector<Rar5FileHeader> headers;
    if (!readRar5FileHeaders(bytes, headers)) {
        setError("damaged archive");
        return false;
    }
    // libarchive must at least open the archive and agree on its first member; listing
    // everything through it would unpack the whole of a solid archive.
    platform::ThreadUtf8Locale locale;
    Rar5Archive archive(bytes);
    if (!archive.isOpen() || (!headers.empty() && !archive.nextEntry(headers.front()))) {
        setError("damaged archive");
        return false;
    }
    for (const Rar5FileHeader& header : headers) {
        if (isListed(header))
            members.push_back({header.name, static_cast<std::uint32_t>(header.unpackedSize)});
    }
    return true;
}

void* extractRar5Member(const ArchiveBytes& bytes, const std::string& memberName,
                        std::uint32_t& size)
{
    size = 0;
    std::vector<Rar5FileHeader> headers;
    if (!readRar5FileHeaders(bytes, headers)) {
        setError("damaged archive");
        return nullptr;
    }
    auto wanted = std::find_if(headers.begin(), headers.end(), [&](const Rar5FileHeader& h) {
        return h.isPlainFile() && memberNamesMatch(h.name, memberName);
    });
    if (wanted == headers.end()) {
        setError("%s: not in the archive", memberName.c_str());
        return nullptr;
    }
    if (const char* refusal = refusalOf(*wanted))
        return refuse(bytes, *wanted, refusal);
    long long limit = getLimits().maxFileBytes;
    if (wanted->unpackedSize > static_cast<std::uint64_t>(limit)) {
        setError("%s: member of %llu bytes exceeds the limit of %lld bytes", wanted->name.c_str(),
                 static_cast<unsigned long long>(wanted->unpackedSize), limit);
        return nullptr;
    }

    platform::ThreadUtf8Locale locale;
    Rar5Archive archive(bytes);
    if (!archive.isOpen()) {
        setError("damaged archive");
        return nullptr;
    }
    // Passing over the earlier entries makes libarchive unpack them when the archive is solid.
    for (auto header = headers.begin(); header != wanted; ++header) {
        if (!archive.nextEntry(*header))
            return refuse(bytes, *wanted, "damaged archive");
    }
    std::size_t total = static_cast<std::size_t>(wanted->unpackedSize);
    MemberBlock block(total);
    if (!archive.nextEntry(*wanted) || !archive.readData(block))
        return refuse(bytes, *wanted, "damaged packed data");
    if (block.size() != total)
        return refuse(bytes, *wanted, "damaged packed data");
    // libarchive checks the CRC-32 of packed members only; the kit checks every member's.
    if (wanted->hasCrc && block.crc32() != wanted->crc)
        return refuse(bytes, *wanted, "CRC-32 mismatch");
    void* result = block.release();
    if (!result)
        return refuse(bytes, *wanted, "out of memory");
    size = static_cast<std::uint32_t>(total);
    return result;
}

} // namespace rar
} // namespace vitrel
