#include "files/rar/RarKit.h"

#include "files/rar/Rar4Reader.h"
#include "files/rar/Rar5Reader.h"
#include "files/rar/RarSupport.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace vitrel {

namespace {

enum class RarFormat { unknown, rar4, rar5 };

// The signatures at the start of an archive: RAR 1.5 to 4, and RAR 5.
constexpr unsigned char rar4Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char rar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// The kit's lock: libunarr's diagnostics are routed through the process's stderr variable
// while it runs, so one call runs at a time.
std::mutex& kitLock()
{
    static std::mutex lock;
    return lock;
}

// Tells the archive's format by its first bytes. Only a regular file can be an archive: a
// pipe or a device would block the opens that follow, or never end.
RarFormat formatOf(const char* archivePath)
{
    struct stat status;
    if (::stat(archivePath, &status) != 0 || !S_ISREG(status.st_mode))
        return RarFormat::unknown;
    unsigned char start[sizeof rar5Signature] = {};
    std::FILE* file = std::fopen(archivePath, "rb");
    if (!file)
        return RarFormat::unknown;
    std::size_t count = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    if (count == sizeof rar5Signature && std::memcmp(start, rar5Signature, count) == 0)
        return RarFormat::rar5;
    if (count >= sizeof rar4Signature &&
        std::memcmp(start, rar4Signature, sizeof rar4Signature) == 0)
        return RarFormat::rar4;
    return RarFormat::unknown;
}

} // namespace

int listRarMembers(const char* archivePath, RarMember** first)
{
    if (!first)
        return 0;
    *first = nullptr;
    if (!archivePath)
        return 0;
    std::vector<rar::MemberInfo> members;
    {
        std::lock_guard<std::mutex> hold(kitLock());
        switch (formatOf(archivePath)) {
        case RarFormat::rar4:
            rar::listRar4Members(archivePath, members);
            break;
        case RarFormat::rar5:
            rar::listRar5Members(archivePath, members);
            break;
        case RarFormat::unknown:
            break;
        }
    }
    int count = 0;
    RarMember** link = first;
    for (rar::MemberInfo& member : members) {
        if (count == INT_MAX)
            break;
        *link = new RarMember{std::move(member.name), member.size, nullptr};
        link = &(*link)->next;
        ++count;
    }
    return count;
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
    if (block)
        *block = nullptr;
    if (size)
        *size = 0;
    if (!block || !size || !memberName || !archivePath)
        return false;
    std::uint32_t extracted = 0;
    void* bytes = nullptr;
    {
        std::lock_guard<std::mutex> hold(kitLock());
        switch (formatOf(archivePath)) {
        case RarFormat::rar4:
            bytes = rar::extractRar4Member(archivePath, memberName, extracted);
            break;
        case RarFormat::rar5:
            bytes = rar::extractRar5Member(archivePath, memberName, extracted);
            break;
        case RarFormat::unknown:
            break;
        }
    }
    if (!bytes)
        return false;
    *block = bytes;
    *size = extracted;
    return true;
}

std::string rarKitDebugLog()
{
    return rar::debugLogContents();
}

} // namespace vitrel
