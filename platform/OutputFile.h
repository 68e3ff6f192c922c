#pragma once

#include <cstddef>
#include <memory>

// Files the framework writes (the screenshot writer's pictures), through the platform.

namespace vitrel {
namespace platform {

// A file opened for writing from its start: an existing file of the name is truncated, so
// no bytes of a longer earlier file stay behind. Bytes go out unchanged (no line-end
// translation). Closed when destroyed; finish tells whether everything reached the file.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Appends count bytes; false when the write fails (later writes then fail too).
    virtual bool write(const void* bytes, std::size_t count) = 0;

    // Closes the file; true when every write and the close succeeded.
    virtual bool finish() = 0;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

// Creates or truncates the named file for writing, or returns null when that fails. The name
// is given with the platform's separators.
std::unique_ptr<OutputFile> createFile(const char* name);

} // namespace platform
} // namespace vitrel
