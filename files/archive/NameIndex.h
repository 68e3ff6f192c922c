#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace vitrel {
namespace archive {

// Returns the key by which member names match: the ASCII letters A to Z lowered and every
// backslash turned into a slash; every other byte stays as it is.
std::string foldName(const std::string& name);

// Finds archive members by name, blind to the case of ASCII letters and to the kind of
// slash, in constant time on average. Holds the folded names, not the members.
class NameIndex {
public:
    // Makes room for count names, so that adding them does not rehash.
    void reserve(std::size_t count) { indices.reserve(count); }

    // Records that the member at index has the name, unless an earlier member already
    // matches it: the first of several matching members answers for all.
    void add(const std::string& name, std::size_t index);

    // Returns the index of the first member whose name matches, or -1.
    long find(const std::string& name) const;

private:
    std::unordered_map<std::string, std::size_t> indices;  // folded name to member index
};

} // namespace archive
} // namespace vitrel
