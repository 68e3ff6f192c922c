#pragma once

#include "FileSource.h"
#include "RarEntry.h"
#include "archive/DirectoryIndex.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vitrel {

namespace rar {
class RarArchive;
}

// Serves the members of one RAR archive, a file or a block in memory, through the RAR kit
// (files/rar/RarKit.h). The kit reads the archive's headers once, at construction; every
// extraction goes straight to its member. Names match without regard to the case of ASCII letters,
// slash and backslash alike; of several members that match, the first answers. Once made, a
// source may serve getFile and list from several threads at once.
class RarSource : public FileSource {
public:
    // Lists the archive file; the source is broken when the kit delivers no member. Prints
    // nothing.
    explicit RarSource(const std::string& fileName);

    // Lists the archive held in the size bytes at block, which is not copied and must stay
    // valid while the source lives; name stands for it in reasons.
    RarSource(const void* block, std::size_t size, const std::string& name);

    ~RarSource() override;

    // Tells whether the kit listed at least one member.
    bool isOk() override { return !broken; }

    // Returns the member as a new Data owned by the caller (which frees the block too), or
    // null: without a reason when no listed member has the name, with one in lastError() when
    // the member cannot be extracted whole and intact, or when the name is a directory that
    // members' names pass through ("is a directory").
    Data* getFile(const std::string& name) override;

    // Appends every listed member's name as the archive stores it, in archive order: the kit
    // lists plain files only, neither directories nor links.
    void list(std::vector<std::string>& names) const override;

    // The archive's path exactly as given, or the name given with the block.
    std::string getName() const override;

    // The members as listed at construction, in archive order.
    const std::vector<RarEntry>& getMembers() const;

private:
    std::string archiveName;
    std::unique_ptr<rar::RarArchive> archive; // null when broken
    archive::DirectoryIndex directories;
    bool broken = false;
};

// Creates a RarSource for the archive and registers it with addSource; returns false, having
// deleted the source, when the archive yields no member.
bool addRarSource(const char* fileName);

// Creates a RarSource for the archive held in memory (not copied; it must stay valid while the
// process uses the framework) and registers it; false when it yields no member.
bool addRarSource(const void* block, std::size_t size, const char* name);

} // namespace vitrel
