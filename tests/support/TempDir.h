#pragma once

#include <string>

namespace vitrel {
namespace test {

// A fresh directory under the system's temporary directory, removed with its contents when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }

    // Writes bytes to the relative name, creating its directories; returns the full path,
    // path() and the name joined with "/".
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string root;
};

// Returns the name with every slash and backslash turned into this platform's separator: the
// name as the framework opens it, and as it prints it.
std::string nativePath(std::string name);

// Returns the whole contents of a file, or the empty string when it cannot be read.
std::string readFile(const std::string& path);

} // namespace test
} // namespace vitrel
