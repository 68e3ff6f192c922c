#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vitrel {
namespace archive {

// Returns the key by which member names match: the ASCII letters A to Z lowered and every
// backslash turned into a slash; every other byte stays as it is.
std::string foldName(const std::string& name);

// Tells whether name, folded, is key (a name foldName has folded already).
bool foldsTo(const std::string& name, const std::string& key);

// Finds archive members by name, blind to the case of ASCII letters and to the kind of
// slash, in constant time on average: an open-addressing table of the folded names, hashed
// with the standard library's hash. Holds the folded names, not the members. Adding costs no
// allocation per name, so an archive of many members opens fast.
class NameIndex {
public:
    // Makes room for count names, so that adding them does not grow the table.
    void reserve(std::size_t count);

    // Records that the member at index has the name, unless an earlier member already
    // matches it: the first of several matching members answers for all.
    void add(const std::string& name, std::size_t index);

    // Returns the index of the first member whose name matches, or -1.
    long find(const std::string& name) const;

private:
    // One recorded name: where its folded form lies in keys, and its member.
    struct Entry {
        std::size_t keyStart;
        std::size_t keyLength;
        std::size_t member;
    };

    // The folded name of an entry.
    std::string_view keyOf(const Entry& entry) const;

    // Returns the slot that holds the folded key of the given hash, or the free slot where it
    // would go.
    std::size_t slotFor(std::string_view key, std::uint64_t hash) const;

    // Returns the hash of a folded name.
    static std::uint64_t hashOf(std::string_view key);

    // Makes the table slotCount slots long (a power of two) and places every entry anew.
    void rebuild(std::size_t slotCount);

    std::string keys;                // every folded name, one after another
    std::vector<Entry> entries;      // in the order added
    // A power of two long. Each slot holds the high 32 bits of its name's hash above the entry
    // index + 1, so that probing compares hashes without touching the entries; 0 is free.
    std::vector<std::uint64_t> slots;
};

} // namespace archive
} // namespace vitrel
