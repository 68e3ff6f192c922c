// The RAR 5 reader of builds without libarchive (the web): a RAR 5 archive is refused when it
// is registered, saying that this build does not read the format. RAR 4 archives are the
// kit's own and read as everywhere.

#include "files/rar/Rar5Reader.h"

#include "files/archive/ArchiveError.h"

namespace vitrel {
namespace rar {

bool listRar5Members(const archive::ByteSource&, const std::string& archiveName,
                     std::vector<RarEntry>&)
{
    archive::failArchive(archiveName, "RAR 5 archives are not read by this build");
    return false;
}

void* extractRar5Member(const archive::ByteSource&, const std::string& archiveName,
                        const std::string& memberName, std::uint32_t& size)
{
    size = 0;
    archive::failMember(archiveName, memberName, "RAR 5 archives are not read by this build");
    return nullptr;
}

} // namespace rar
} // namespace vitrel
