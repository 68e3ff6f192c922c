#include "files/rar/RarKit.h"

#include "files/archive/ArchiveError.h"
#include "files/rar/Rar4Reader.h"
#include "files/rar/Rar5Reader.h"

#include <cstring>

namespace vitrel {
namespace rar {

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

} // namespace

std::unique_ptr<ByteSource> RarArchive::openBytes() const
{
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes)
        archive::failArchive(location.name(), "cannot be opened");
    return bytes;
}

std::unique_ptr<RarArchive> openRarArchive(const ArchiveLocation& location)
{
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return nullptr;
    }
    std::unique_ptr<RarArchive> archive;
    switch (formatOf(*bytes)) {
    case RarFormat::rar4:
        archive = openRar4Archive(*bytes, location);
        break;
    case RarFormat::rar5:
        archive = openRar5Archive(*bytes, location);
        break;
    case RarFormat::unknown:
        archive::failArchive(location.name(), "not a RAR archive");
        break;
    }
    if (archive && archive->members().empty()) {
        archive::failArchive(location.name(), "holds no member");
        return nullptr;
    }
    return archive;
}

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
