// Opens the input as a ZIP archive held in memory, then lists and extracts every member, each
// also under its name in capitals with backslashes, as a lookup may ask for it, and reads each
// through a stream in pieces of an odd size, which must deliver no more than its stated size.
#include "core/Limits.h"
#include "core/Messages.h"
#include "files/Data.h"
#include "files/FileStream.h"
#include "files/ZipSource.h"
#include "support/OtherSpelling.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
        std::unique_ptr<vitrel::FileStream> stream(source.openStream(name));
        if (!stream)
            continue;
        unsigned char piece[4093];
        long long total = 0;
        long long got = 0;
        while ((got = stream->read(piece, sizeof piece)) > 0)
            total += got;
        if (total > stream->size())
            std::abort();  // a stream delivered more than its member holds
    }
    delete source.readMember("no such member");
    return 0;
}
