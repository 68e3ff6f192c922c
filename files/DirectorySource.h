#pragma once

#include "FileSource.h"

#include <string>

namespace vitrel {

// Serves the files found below one directory; usable whether or not the directory exists.
class DirectorySource : public FileSource {
public:
    explicit DirectorySource(const std::string& path);

    bool isOk() override { return true; }

    // Returns the file joinPath(path, name) as a new Data, or null when no file of that name
    // exists there: silently for a missing name, with "PATH: is a directory" in lastError()
    // for a directory. A file that exists but cannot be read gives a Data that is not ok.
    Data* getFile(const std::string& name) override;

    // Appends the relative name of every file below the directory, "/" between directories,
    // sorted within each directory. Directories reached through a symbolic link are not
    // entered, so that a link cannot lead the walk in circles.
    void list(std::vector<std::string>& names) const override;

    // The directory as given, or "the working directory" for an empty path.
    std::string getName() const override;

private:
    std::string path;  // the directory exactly as given
};

} // namespace vitrel
