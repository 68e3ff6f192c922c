#include "files/archive/NameIndex.h"

#include <functional>

namespace vitrel {
namespace archive {

namespace {

// What each byte folds to: A to Z lowered, the backslash made a slash, the rest unchanged.
struct FoldTable {
    unsigned char to[256];

    constexpr FoldTable() : to()
    {
        for (int c = 0; c < 256; c++)
            to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c == '\\' ? '/' : c);
    }
};

constexpr FoldTable foldTable;

// Folds count bytes in place.
void foldBytes(char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++)
        bytes[i] = static_cast<char>(foldTable.to[static_cast<unsigned char>(bytes[i])]);
}

// The table is kept at most half full, so that probe sequences stay short.
std::size_t slotsFor(std::size_t names)
{
    std::size_t slots = 16;
    while (slots < names * 2)
        slots *= 2;
    return slots;
}

} // namespace

std::string foldName(const std::string& name)
{
    std::string key = name;
    foldBytes(&key[0], key.size());
    return key;
}

bool foldsTo(const std::string& name, const std::string& key)
{
    if (name.size() != key.size())
        return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        if (static_cast<char>(foldTable.to[static_cast<unsigned char>(name[i])]) != key[i])
            return false;
    }
    return true;
}

void NameIndex::reserve(std::size_t count)
{
    entries.reserve(count);
    keys.reserve(count * 24);  // room for names of usual length
    if (slots.size() < slotsFor(count))
        rebuild(slotsFor(count));
}

void NameIndex::add(const std::string& name, std::size_t index)
{
    if ((entries.size() + 1) * 2 > slots.size())
        rebuild(slotsFor(entries.size() + 1) * 2);
    const std::size_t start = keys.size();
    keys.append(name);
    foldBytes(&keys[start], name.size());
    const std::string_view key(keys.data() + start, name.size());
    const std::uint64_t hash = hashOf(key);
    const std::size_t slot = slotFor(key, hash);
    if (slots[slot] != 0) {
        keys.resize(start);  // an earlier member answers for this name
        return;
    }
    entries.push_back({start, name.size(), index});
    slots[slot] = (hash & 0xFFFFFFFF00000000u) | entries.size();
}

long NameIndex::find(const std::string& name) const
{
    if (slots.empty())
        return -1;
    const std::string key = foldName(name);
    const std::uint64_t found = slots[slotFor(key, hashOf(key))];
    return found == 0 ? -1 : static_cast<long>(entries[(found & 0xFFFFFFFFu) - 1].member);
}

std::string_view NameIndex::keyOf(const Entry& entry) const
{
    return std::string_view(keys.data() + entry.keyStart, entry.keyLength);
}

std::uint64_t NameIndex::hashOf(std::string_view key)
{
    return static_cast<std::uint64_t>(std::hash<std::string_view>{}(key));
}

std::size_t NameIndex::slotFor(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t high = hash & 0xFFFFFFFF00000000u;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots[slot] != 0) {
        if ((slots[slot] & 0xFFFFFFFF00000000u) == high &&
            keyOf(entries[(slots[slot] & 0xFFFFFFFFu) - 1]) == key)
            break;
        slot = (slot + 1) & mask;
    }
    return slot;
}

void NameIndex::rebuild(std::size_t slotCount)
{
    slots.assign(slotCount, 0);
    for (std::size_t i = 0; i < entries.size(); i++) {
        const std::string_view key = keyOf(entries[i]);
        const std::uint64_t hash = hashOf(key);
        slots[slotFor(key, hash)] = (hash & 0xFFFFFFFF00000000u) | (i + 1);
    }
}

} // namespace archive
} // namespace vitrel
