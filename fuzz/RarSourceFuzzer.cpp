// Opens the input, held in memory, as a RAR archive, then lists and extracts every member,
// the first under its name in capitals with backslashes, as a lookup may ask for it.
#include "core/Limits.h"
#include "files/Data.h"
#include "files/RarSource.h"
#include "support/OtherSpelling.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Members above 4 KiB are refused before they are unpacked, so that every input stays
    // cheap (the unpackers' own targets go deeper); the refusal is a path worth reaching too.
    static const bool limited = [] {
        vitrel::setLimits({0, 4096});
        return true;
    }();
    (void)limited;
    vitrel::RarSource source(bytes, size, "fuzz.rar");
    if (!source.isOk())
        return 0;
    // The other spelling of one name reaches the name matching; asking every member twice
    // would only unpack the same bytes again.
    bool firstMember = true;
    for (const vitrel::RarEntry& member : source.getMembers()) {
        delete source.getFile(firstMember ? vitrel::fuzz::otherSpelling(member.name) : member.name);
        firstMember = false;
    }
    delete source.getFile("no such member");
    return 0;
}
