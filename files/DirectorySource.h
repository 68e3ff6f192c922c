#pragma once

#include "FileSource.h"

#include <string>

namespace vitrel {

// Serves the files found below one directory; usable whether or not the directory exists.
class DirectorySource : public FileSource {
public:
    explicit DirectorySource(const std::string& path);

    bool isOk() override { return true; }

    // Returns the file joinPath(path, name) as a new Data, or null when it does not exist.
    Data* getFile(const std::string& name) override;

private:
    std::string path;  // the directory exactly as given
};

} // namespace vitrel
