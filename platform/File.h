#pragma once

#include <memory>
#include <string>
#include <vector>

// The file half of the platform seam: how the framework asks the operating system for the
// bytes of a named file. Portable code never calls the operating system for files; it opens a
// platform::File and reads at offsets. platform/posix/ implements this for POSIX systems,
// platform/win32/ for Windows. On every platform the standard streams carry the bytes written
// unchanged: the Windows layer switches them out of the C runtime's text mode when the process
// starts.

namespace vitrel {
namespace platform {

// The path separator that file names are converted towards before a file is opened: '/' on
// POSIX systems, '\\' on Windows (where '/' is taken as well).
extern const char pathSeparator;

// What a name denotes in the file system.
enum class FileKind {
    missing,    // nothing by that name, or it cannot be examined
    regular,    // a regular file
    directory,  // a directory
    other,      // a pipe, a device, a socket: never read by the framework
};

// An open regular file, read-only, read at offsets (so one File may serve several readers in
// turn, and nothing depends on a shared position). Closed when destroyed.
class File {
public:
    virtual ~File() = default;

    // The file's size in bytes, as it was when opened.
    virtual long long size() const = 0;

    // Reads up to count bytes at offset into buffer, continuing short reads; returns the bytes
    // read (fewer only at the end of the file), or -1 when the read fails.
    virtual long long readAt(long long offset, void* buffer, long long count) = 0;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// Tells what the name denotes. The name is given with the platform's separators.
FileKind fileKind(const char* name);

// One name found in a directory.
struct DirectoryEntry {
    std::string name;  // the entry's own name, without the directory
    FileKind kind;     // what it denotes, a symbolic link followed
    bool isLink;       // reached through a symbolic link
};

// Lists the named directory's entries, "." and ".." left out, in no particular order. False
// when the name is not a directory that can be read; entries then holds nothing new.
bool listDirectory(const char* name, std::vector<DirectoryEntry>& entries);

// Opens the named regular file for reading, or returns null: the name is missing, cannot be
// opened, or is not a regular file. Opening never blocks (a pipe without a writer is refused,
// not waited for).
std::unique_ptr<File> openFile(const char* name);

} // namespace platform
} // namespace vitrel
