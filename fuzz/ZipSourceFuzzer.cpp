// Opens the input as a ZIP archive held in memory, then lists and extracts every member, each
// also under its name in capitals with backslashes, as a lookup may ask for it.
#include "files/Data.h"
#include "files/ZipSource.h"
#include "support/TempArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::ZipSource source(bytes, size, "fuzz.zip");
    if (!source.isOk())
        return 0;
    std::vector<std::string> names;
    source.list(names);
    for (const std::string& name : names) {
        delete source.readMember(name);
        delete source.readMember(vitrel::fuzz::otherSpelling(name));
    }
    delete source.readMember("no such member");
    return 0;
}
