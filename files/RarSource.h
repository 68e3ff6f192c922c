#pragma once

#include "FileSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {

// One member of a RAR archive as the RAR kit listed it.
struct RarEntry {
    std::string name;       // as the kit reports it: UTF-8, "/" between directories
    std::uint32_t size = 0; // unpacked size in bytes
};

// Serves the members of one RAR archive through the RAR kit (files/rar/RarKit.h). The member
// list is taken once, at construction; every extraction has the kit open and scan the archive
// anew. Names match without regard to the case of ASCII letters, slash and backslash alike.
class RarSource : public FileSource {
public:
    // Lists the archive; the source is broken when the kit delivers no member. Prints nothing.
    explicit RarSource(const std::string& fileName);

    ~RarSource() override;

    // Tells whether the kit listed at least one member.
    bool isOk() override { return !broken; }

    // Returns the member as a new Data owned by the caller (which frees the block too), or
    // null when it is absent or cannot be extracted whole and intact.
    Data* getFile(const std::string& name) override;

    // The members as listed at construction, in archive order.
    const std::vector<RarEntry>& getMembers() const { return members; }

private:
    std::string fileName;          // the archive's path exactly as given
    std::vector<RarEntry> members;
    bool broken = false;
};

// Creates a RarSource for the archive and registers it with addSource; returns false, having
// deleted the source, when the archive yields no member.
bool addRarSource(const char* fileName);

} // namespace vitrel
