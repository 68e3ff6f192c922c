#pragma once

#include <string>

namespace vitrel {
namespace test {

// What the tests need of the operating system beyond the standard library, in files named for
// the platform: PosixTestPlatform.cpp, Win32TestPlatform.cpp.

// The path of this test program, to run it again as a child.
std::string thisProgram();

// The name of the device that discards what is written to it.
const char* nullDevice();

// Creates a pipe that has no writer, named inside the directory where the platform allows
// (POSIX: a FIFO there; Windows: a named pipe, which lives in the pipe namespace instead), and
// returns its name; empty when it cannot be made. It lasts until the process ends.
std::string makePipe(const std::string& directory, const std::string& name);

// The bytes of this process's memory that are resident; 0 when the system does not say.
long long residentBytes();

// Tells whether the calling thread runs under the process's global C locale (always true where
// there are no thread locales to switch to).
bool threadUsesGlobalLocale();

// While it lives, the calling thread runs under a locale of its own (the "C" locale) where
// the platform has thread locales; nothing changes elsewhere.
class OwnThreadLocale {
public:
    OwnThreadLocale();
    ~OwnThreadLocale();
    OwnThreadLocale(const OwnThreadLocale&) = delete;
    OwnThreadLocale& operator=(const OwnThreadLocale&) = delete;

    // Tells whether the calling thread still runs under this locale.
    bool isCurrent() const;

private:
    void* locale = nullptr;
};

} // namespace test
} // namespace vitrel
