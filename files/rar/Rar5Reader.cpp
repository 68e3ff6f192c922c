#include "files/rar/Rar5Reader.h"

#include "files/rar/MemberBlock.h"
#include "files/rar/Rar5Headers.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <locale.h>

namespace vitrel {
namespace rar {

namespace {

// libarchive's block size when reading the archive file, and the most asked of it at a time.
constexpr std::size_t readBlockSize = 65536;

// The UTF-8 locale libarchive runs under; made once, kept until the process ends. Null when the
// system has none, and libarchive then runs under the thread's own locale.
locale_t utf8Locale()
{
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!made)
            made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return made;
    }();
    return locale;
}

// While it lives, the calling thread (and only it) runs under the UTF-8 locale: libarchive
// converts member names through the current locale and returns non-ASCII names only under a
// UTF-8 one. The process's locale is never touched.
class ThreadUtf8Locale {
public:
    ThreadUtf8Locale()
    {
        if (locale_t utf8 = utf8Locale())
            previous = uselocale(utf8);
    }

    ~ThreadUtf8Locale()
    {
        if (previous)
            uselocale(previous);
    }

    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(0);
};

// Returns the name with every backslash turned into a slash.
std::string withSlashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// One RAR 5 archive open in libarchive, read entry by entry.
class Rar5Archive {
public:
    explicit Rar5Archive(const char* path) : archive(archive_read_new())
    {
        if (!archive)
            return;
        open = archive_read_support_format_rar5(archive) == ARCHIVE_OK &&
               archive_read_open_filename(archive, path, readBlockSize) == ARCHIVE_OK;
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
    void logError()
    {
        if (const char* message = archive_error_string(archive))
            appendDebugLine(std::string("libarchive: ") + message);
    }

    struct archive* archive;
    struct archive_entry* entry = nullptr;
    bool open = false;
};

// Adds a line saying why the member is not extracted to the debug log.
void logRefusal(const char* archivePath, const Rar5FileHeader& header, const char* reason)
{
    appendDebugLine("rar: " + std::string(archivePath) + ": " + header.name + ": " + reason);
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
        return "encrypted";
    if (header.split)
        return "split across volumes";
    if (!header.sizeKnown || header.unpackedSize > maxMemberSize)
        return "size unknown or too large";
    if (!header.dataComplete)
        return "data cut short";
    return nullptr;
}

} // namespace

bool listRar5Members(const char* archivePath, std::vector<MemberInfo>& members)
{
    std::vector<Rar5FileHeader> headers;
    if (!readRar5FileHeaders(archivePath, headers))
        return false;
    // libarchive must at least open the archive and agree on its first member; listing
    // everything through it would unpack the whole of a solid archive.
    ThreadUtf8Locale locale;
    Rar5Archive archive(archivePath);
    if (!archive.isOpen() || (!headers.empty() && !archive.nextEntry(headers.front())))
        return false;
    for (const Rar5FileHeader& header : headers) {
        if (isListed(header))
            members.push_back({header.name, static_cast<std::uint32_t>(header.unpackedSize)});
    }
    return true;
}

void* extractRar5Member(const char* archivePath, const std::string& memberName,
                        std::uint32_t& size)
{
    size = 0;
    std::vector<Rar5FileHeader> headers;
    if (!readRar5FileHeaders(archivePath, headers))
        return nullptr;
    auto wanted = std::find_if(headers.begin(), headers.end(), [&](const Rar5FileHeader& h) {
        return h.isPlainFile() && memberNamesMatch(h.name, memberName);
    });
    if (wanted == headers.end())
        return nullptr;
    if (const char* refusal = refusalOf(*wanted)) {
        logRefusal(archivePath, *wanted, refusal);
        return nullptr;
    }

    ThreadUtf8Locale locale;
    Rar5Archive archive(archivePath);
    if (!archive.isOpen())
        return nullptr;
    // Passing over the earlier entries makes libarchive unpack them when the archive is solid.
    for (auto header = headers.begin(); header != wanted; ++header) {
        if (!archive.nextEntry(*header))
            return nullptr;
    }
    std::size_t total = static_cast<std::size_t>(wanted->unpackedSize);
    MemberBlock block(total);
    if (!archive.nextEntry(*wanted) || !archive.readData(block))
        return nullptr;
    if (block.size() != total) {
        logRefusal(archivePath, *wanted, "data cut short");
        return nullptr;
    }
    // libarchive checks the CRC-32 of packed members only; the kit checks every member's.
    if (wanted->hasCrc && block.crc32() != wanted->crc) {
        logRefusal(archivePath, *wanted, "CRC-32 mismatch");
        return nullptr;
    }
    void* bytes = block.release();
    if (bytes)
        size = static_cast<std::uint32_t>(total);
    return bytes;
}

} // namespace rar
} // namespace vitrel
