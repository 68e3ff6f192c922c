#pragma once

#include "ArchiveMember.h"
#include "NameIndex.h"

#include <mutex>
#include <string>
#include <vector>

namespace vitrel {
namespace archive {

// The directories an archive holds: every directory its members' names pass through ("a" and
// "a/b" of "a/b/c.txt") and every name it stores as a directory of its own ("a/d/"), found
// blind to the case of ASCII letters and to the kind of slash, with or without a slash at the
// end. Built once, from the archive's members, at the first question: an archive that is only
// asked for the names it holds never pays for it. Safe to ask from several threads at once.
class DirectoryIndex {
public:
    // Tells whether name is one of the directories of members, which must be the same list at
    // every call; the root (an empty name) is not.
    bool holds(const std::string& name, const std::vector<ArchiveMember>& members) const;

private:
    // Records every directory of every member's name.
    void build(const std::vector<ArchiveMember>& members) const;

    mutable std::once_flag built;
    mutable NameIndex directories;
};

} // namespace archive
} // namespace vitrel
