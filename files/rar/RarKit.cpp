#include "files/rar/RarKit.h"

#include "core/Error.h"
#include "files/rar/ArchiveBytes.h"
#include "files/rar/DebugLog.h"
#include "files/rar/Rar4Reader.h"
#include "files/rar/Rar5Reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace vitrel {

namespace {

enum class RarFormat { unknown, rar4, rar5 };

// The signatures at the start of an archive: RAR 1.5 to 4, and RAR 5.
constexpr unsigned char rar4Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char rar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// Tells the archive's format by its first bytes.
RarFormat formatOf(const rar::ArchiveBytes& bytes)
{
    unsigned char start[sizeof rar5Signature] = {};
    long long count = bytes.readSome(0, start, sizeof start);
    if (count == sizeof rar5Signature && std::memcmp(start, rar5Signature, sizeof start) == 0)
        return RarFormat::rar5;
    if (count >= static_cast<long long>(sizeof rar4Signature) &&
        std::memcmp(start, rar4Signature, sizeof rar4Signature) == 0)
        return RarFormat::rar4;
    return RarFormat::unknown;
}

// Lists the archive's members into a chain; see listRarMembers.
int listMembers(const rar::ArchiveBytes& bytes, RarMember** first)
{
    std::vector<RarEntry> members;
    switch (formatOf(bytes)) {
    case RarFormat::rar4:
        if (!rar::listRar4Members(bytes, members))
            return 0;
        break;
    case RarFormat::rar5:
        if (!rar::listRar5Members(bytes, members))
            return 0;
        break;
    case RarFormat::unknown:
        setError("not a RAR archive");
        return 0;
    }
    if (members.empty()) {
        setError("holds no member");
        return 0;
    }
    int count = 0;
    RarMember** link = first;
    for (RarEntry& member : members) {
        if (count == INT_MAX)
            break;
        *link = new RarMember();
        static_cast<RarEntry&>(**link) = std::move(member);
        link = &(*link)->next;
        ++count;
    }
    return count;
}

// Extracts one member; see extractRarMember.
bool extractMember(void** block, unsigned int* size, const char* memberName,
                   const rar::ArchiveBytes& bytes)
{
    std::uint32_t extracted = 0;
    void* contents = nullptr;
    switch (formatOf(bytes)) {
    case RarFormat::rar4:
        contents = rar::extractRar4Member(bytes, memberName, extracted);
        break;
    case RarFormat::rar5:
        contents = rar::extractRar5Member(bytes, memberName, extracted);
        break;
    case RarFormat::unknown:
        setError("not a RAR archive");
        break;
    }
    if (!contents)
        return false;
    *block = contents;
    *size = extracted;
    return true;
}

// Clears the outputs of an extraction; false when they cannot be set.
bool clearOutputs(void** block, unsigned int* size)
{
    if (block)
        *block = nullptr;
    if (size)
        *size = 0;
    return block && size;
}

} // namespace

int listRarMembers(const char* archivePath, RarMember** first)
{
    if (!first)
        return 0;
    *first = nullptr;
    std::unique_ptr<rar::ArchiveBytes> bytes = rar::ArchiveBytes::openFile(archivePath);
    if (!bytes) {
        setError("cannot be opened");
        return 0;
    }
    return listMembers(*bytes, first);
}

int listRarMembers(const void* block, std::size_t size, RarMember** first)
{
    if (!first)
        return 0;
    *first = nullptr;
    if (!block) {
        setError("not a RAR archive");
        return 0;
    }
    return listMembers(rar::ArchiveBytes(block, size), first);
}

void freeRarMembers(RarMember* first)
{
    while (first) {
        RarMember* next = first->next;
        delete first;
        first = next;
    }
}

bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const char* archivePath, const char* /*password*/)
{
    if (!clearOutputs(block, size) || !memberName || !archivePath) {
        setError("no member named");
        return false;
    }
    std::unique_ptr<rar::ArchiveBytes> bytes = rar::ArchiveBytes::openFile(archivePath);
    if (!bytes) {
        setError("cannot be opened");
        return false;
    }
    return extractMember(block, size, memberName, *bytes);
}

bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const void* archive, std::size_t archiveSize, const char* /*password*/)
{
    if (!clearOutputs(block, size) || !memberName || !archive) {
        setError("no member named");
        return false;
    }
    return extractMember(block, size, memberName, rar::ArchiveBytes(archive, archiveSize));
}

std::string rarKitDebugLog()
{
    return rar::debugLogContents();
}

} // namespace vitrel
