#include "files/rar/RarKit.h"

#include "core/Error.h"
#include "files/archive/ArchiveError.h"
#include "files/rar/DebugLog.h"
#include "files/rar/Rar4Reader.h"
#include "files/rar/Rar5Reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace vitrel {

namespace {

using archive::ArchiveLocation;
using archive::ByteSource;

enum class RarFormat { unknown, rar4, rar5 };

// The signatures at the start of an archive: RAR 1.5 to 4, and RAR 5.
constexpr unsigned char rar4Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char rar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// Tells the archive's format by its first bytes.
RarFormat formatOf(const ByteSource& bytes)
{
    unsigned char start[sizeof rar5Signature] = {};
    long long count = bytes.readAt(0, start, sizeof start);
    if (count == sizeof rar5Signature && std::memcmp(start, rar5Signature, sizeof start) == 0)
        return RarFormat::rar5;
    if (count >= static_cast<long long>(sizeof rar4Signature) &&
        std::memcmp(start, rar4Signature, sizeof rar4Signature) == 0)
        return RarFormat::rar4;
    return RarFormat::unknown;
}

// Notes the reason the latest operation failed in the debug log.
void logFailure()
{
    rar::appendDebugLine(std::string("rar: ") + lastError());
}

// Lists the archive's members into a chain; see listRarMembers.
int listMembers(const ByteSource& bytes, const std::string& name, RarMember** first)
{
    std::vector<RarEntry> members;
    bool listed = false;
    switch (formatOf(bytes)) {
    case RarFormat::rar4:
        listed = rar::listRar4Members(bytes, name, members);
        break;
    case RarFormat::rar5:
        listed = rar::listRar5Members(bytes, name, members);
        break;
    case RarFormat::unknown:
        archive::failArchive(name, "not a RAR archive");
        break;
    }
    if (listed && members.empty())
        archive::failArchive(name, "holds no member");
    if (!listed || members.empty())
        return 0;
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
                   const ByteSource& bytes, const std::string& name)
{
    std::uint32_t extracted = 0;
    void* contents = nullptr;
    switch (formatOf(bytes)) {
    case RarFormat::rar4:
        contents = rar::extractRar4Member(bytes, name, memberName, extracted);
        break;
    case RarFormat::rar5:
        contents = rar::extractRar5Member(bytes, name, memberName, extracted);
        break;
    case RarFormat::unknown:
        archive::failArchive(name, "not a RAR archive");
        break;
    }
    if (!contents) {
        logFailure();
        return false;
    }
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

int listRarMembers(const ArchiveLocation& location, RarMember** first)
{
    if (!first)
        return 0;
    *first = nullptr;
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return 0;
    }
    return listMembers(*bytes, location.name(), first);
}

int listRarMembers(const char* archivePath, RarMember** first)
{
    if (!archivePath) {
        if (first)
            *first = nullptr;
        setError("cannot be opened");
        return 0;
    }
    return listRarMembers(ArchiveLocation::inFile(archivePath), first);
}

int listRarMembers(const void* block, std::size_t size, RarMember** first)
{
    return listRarMembers(ArchiveLocation::inMemory(block, size, ""), first);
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
                      const ArchiveLocation& location, const char* /*password*/)
{
    if (!clearOutputs(block, size) || !memberName) {
        archive::failArchive(location.name(), "no member named");
        return false;
    }
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return false;
    }
    return extractMember(block, size, memberName, *bytes, location.name());
}

bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const char* archivePath, const char* password)
{
    if (!archivePath) {
        clearOutputs(block, size);
        setError("no archive named");
        return false;
    }
    return extractRarMember(block, size, memberName, ArchiveLocation::inFile(archivePath),
                            password);
}

bool extractRarMember(void** block, unsigned int* size, const char* memberName,
                      const void* archive, std::size_t archiveSize, const char* password)
{
    if (!archive) {
        clearOutputs(block, size);
        setError("no archive given");
        return false;
    }
    return extractRarMember(block, size, memberName,
                            ArchiveLocation::inMemory(archive, archiveSize, ""), password);
}

std::string rarKitDebugLog()
{
    return rar::debugLogContents();
}

namespace rar {

bool memberFitsMemory(const std::string& archiveName, const archive::ArchiveMember& member)
{
    if (member.size > maxMemberSize) {
        archive::failMember(archiveName, member.name, "member of %llu bytes is too large",
                            static_cast<unsigned long long>(member.size));
        return false;
    }
    return archive::memberFitsLimit(archiveName, member.name, member.size);
}

} // namespace rar

} // namespace vitrel
