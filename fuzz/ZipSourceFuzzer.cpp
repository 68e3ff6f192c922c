// Opens the input as a ZIP archive, then lists and extracts every member, each also under
// its name in capitals with backslashes, as a lookup may ask for it.
#include "files/Data.h"
#include "files/ZipSource.h"
#include "support/TempArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The name with the letters a to z raised and every "/" turned into "\".
std::string otherSpelling(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/')
            c = '\\';
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::ZipSource source(vitrel::fuzz::writeTempArchive(bytes, size, ".zip"));
    if (!source.isOk())
        return 0;
    for (const vitrel::ZipEntry& entry : source.getEntries()) {
        delete source.getFile(entry.name);
        delete source.getFile(otherSpelling(entry.name));
    }
    delete source.getFile("no such member");
    return 0;
}
