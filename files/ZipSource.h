#pragma once

#include "FileSource.h"
#include "archive/ArchiveMember.h"
#include "archive/ByteSource.h"
#include "archive/DirectoryIndex.h"
#include "archive/NameIndex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vitrel {

namespace archive {
class ForwardReader;
}

// The file source that serves the members of one ZIP archive, held in a file or in a block of
// memory. The central directory is read once, at construction; an archive file is opened anew
// for each extraction and never held open between calls.
//
// Members are found by name without regard to the case of ASCII letters, with slash and
// backslash alike; of several members that match, the first in the directory answers. Stored
// (method 0) and deflated (method 8) members are read; a member is returned only when its
// contents match the CRC-32 of its central header. ZIP64 end records and extra fields are
// read. Refused, with the reason in lastError(): encrypted members, other methods, members
// larger than getLimits().maxFileBytes, and members whose data overlaps an earlier member's.
// Directories (stored as entries of their own, or passed through by members' names) and
// symbolic links are not listed, and asking for one gives null with "is a directory" or "is a
// symbolic link". Padding between members, after the central directory and in extra fields is
// passed over.
//
// Once constructed, getFile, readMember and list may be called from several threads at once.
class ZipSource : public FileSource {
public:
    // Opens the archive file and reads its central directory. Prints "Added zip source: <name>"
    // on standard output once the file has been read as a ZIP archive (isOk() is true).
    explicit ZipSource(const std::string& fileName);

    // Reads the central directory of an archive held in memory, printing as above. The block is
    // not copied: it must stay valid and unchanged while the source lives. The name stands for
    // the archive in messages.
    ZipSource(const void* block, std::size_t size, const std::string& name);

    ~ZipSource() override;

    // Tells whether the archive opened, is a ZIP archive, and its central directory was read
    // without damage. When it is false, lastError() said why as the constructor returned.
    bool isOk() override { return !broken; }

    // Returns readMember(name).
    Data* getFile(const std::string& name) override;

    // Returns the named member as a new Data owned by the caller (which frees the block too), or
    // null: without a reason when no member has the name, with one when the member cannot be
    // read intact. The block holds one zero byte after the contents, so that a text member can
    // be used as a C string.
    Data* readMember(const std::string& name) const;

    // Returns a stream of the named member, owned by the caller, or null as readMember: its
    // data is read and inflated as the stream is read, through a block of 64 KiB and zlib's
    // window, and its CRC-32 checked when the last byte is produced (a mismatch is the last
    // read's failure). The refusals of readMember that need no data are made here.
    FileStream* openStream(const std::string& name) override;

    // Appends every file member's name as the archive stores it, in directory order: neither
    // directories nor symbolic links.
    void list(std::vector<std::string>& names) const override;

    // The archive's name as given.
    std::string getName() const override;

    // The members in central-directory order, read-only: directory and link entries too.
    const std::vector<archive::ArchiveMember>& getMembers() const { return members; }

    // What a member's entry stands for.
    enum class Kind : unsigned char { file, directory, link };

private:
    // Opens the archive and reads its central directory; prints the line of an archive that opens.
    void readArchive();

    // Reads the directory from the archive's bytes into members; false when it is damaged or
    // no ZIP archive, with the reason set.
    bool readDirectory(const archive::ByteSource& bytes);

    // Walks the central directory from the reader's offset into members and the name index;
    // false when a record is damaged, with the reason set. A record without a signature that
    // starts at directoryEnd or later, or after as many records as the end record counts (the
    // count's bits in recordsMask), is padding and ends the directory.
    bool readMembers(archive::ForwardReader& reader, std::uint64_t directoryEnd,
                     std::uint64_t records, std::uint64_t recordsMask);

    // Works out, from the members' offsets, which member starts inside another's data and where
    // each other member's data must end (dataLimits).
    void findOverlaps();

    // Tells whether the member may be read at all, judging by its central header alone;
    // sets the reason when not.
    bool isReadable(std::size_t index) const;

    // Tells what the member at index stands for.
    Kind kindOf(std::size_t index) const;

    // Reads the member at index from the archive; returns a new Data, or null with the reason.
    Data* extract(std::size_t index) const;

    // Returns the index of the first member whose name matches, stored directories aside, or
    // -1: through the name index from the second lookup on, by a walk over the names before it.
    long findMember(const std::string& name) const;

    // Returns the index of the file member of that name, or -1 with the reason when the name
    // is a directory or a symbolic link (no reason when nothing has the name).
    long findFileMember(const std::string& name) const;

    archive::ArchiveLocation location;
    std::vector<archive::ArchiveMember> members;  // in central-directory order
    std::vector<std::uint64_t> dataLimits;        // where each member's data must end at the latest
    std::vector<bool> overlapping;                // whether each member starts inside another
    // The members that are no plain files, in directory order: most archives hold none or
    // few, and a plain file costs nothing here.
    struct Other {
        std::size_t member;
        Kind kind;
    };
    std::vector<Other> others;
    // The name index (of the members but stored directories) is built at the second lookup,
    // once: a source asked for one name (as a tool is) walks the names instead, cheaper than
    // indexing every one of a large archive.
    mutable std::atomic<unsigned> lookups{0};
    mutable std::once_flag indexOnce;
    mutable archive::NameIndex index;
    archive::DirectoryIndex directories;
    bool broken = true;  // set when the archive cannot be opened or its directory is damaged
};

// Creates a ZipSource for the archive file and registers it through addSource; returns true
// when it was registered, false (the reason in lastError()) when it was refused and deleted.
bool addZipSource(const char* fileName);

// Creates a ZipSource for an archive held in memory and registers it as above. The block is
// not copied: it must stay valid while the process uses the framework (sources are never
// removed).
bool addZipSource(const void* block, std::size_t size, const char* name);

} // namespace vitrel
