// The libunarr unpacker of builds without libunarr (Windows): members packed with the methods
// of RAR 2.0 and 2.9 are listed, and refused as packed with a method this build does not
// unpack. Stored members and the RAR 1.5 method are the kit's own, as everywhere.

#include "files/rar/UnarrUnpacker.h"

namespace vitrel {
namespace rar {

bool unarrUnpacks(unsigned char version)
{
    // The format versions libunarr would unpack, so that their members get the reason that
    // this build lacks it rather than that the method is unknown.
    return version == 20 || version == 26 || version == 29 || version == 36;
}

bool unarrAvailable()
{
    return false;
}

bool unpackWithUnarr(const unsigned char* /*archive*/, std::size_t /*size*/,
                     long long /*entryOffset*/, std::uint64_t /*producedBytes*/,
                     MemberBlock& /*out*/)
{
    return false;
}

} // namespace rar
} // namespace vitrel
