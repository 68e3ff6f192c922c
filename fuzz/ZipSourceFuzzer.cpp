// Opens the input as a ZIP archive, then lists and extracts every member, each also under
// its name in capitals with backslashes, as a lookup may ask for it.
#include "files/Data.h"
#include "files/ZipSource.h"
#include "support/TempArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::ZipSource source(vitrel::fuzz::writeTempArchive(bytes, size, ".zip"));
    if (!source.isOk())
        return 0;
    for (const vitrel::ZipEntry& entry : source.getEntries()) {
        delete source.getFile(entry.name);
        delete source.getFile(vitrel::fuzz::otherSpelling(entry.name));
    }
    delete source.getFile("no such member");
    return 0;
}
