// Opens the input as a ZIP archive held in memory, then lists and extracts every member, each
// also under its name in capitals with backslashes, as a lookup may ask for it.
#include "core/Limits.h"
#include "core/Messages.h"
#include "files/Data.h"
#include "files/ZipSource.h"
#include "support/OtherSpelling.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Drops the line each opened archive prints, and bounds members at 1 MiB: a few bytes may
// announce a member of gigabytes that deflate could fill, and the real limit is the unit
// tests' to check.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vitrel::setMessageSink([](vitrel::MessageStream, const char*, void*) {}, nullptr);
    vitrel::setLimits({0, 1 << 20});
    return 0;
}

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
