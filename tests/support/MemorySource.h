#pragma once

#include "files/FileSource.h"

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vitrel {
namespace test {

// An archive-like file source held in memory: serves exactly the names it was given, each
// as a new Data that owns a copy of the bytes, and records every name it is asked for.
// Registered sources live until the process ends, so each test gives its own names. Safe to
// ask from several threads at once, as every registered source must be.
class MemorySource : public FileSource {
public:
    explicit MemorySource(std::initializer_list<std::pair<const std::string, std::string>> files);

    bool isOk() override { return true; }

    // Returns a new Data holding the named file's bytes, or null for a name not given.
    Data* getFile(const std::string& name) override;

    // The names asked for, in order, exactly as they arrived (read it while no thread asks).
    std::vector<std::string> asked;

private:
    std::mutex askedLock;
    std::map<std::string, std::string> files;
};

// Returns the bytes of a found file and deletes it: "(null)" when nothing was found,
// "(not ok)" for a buffer without a block, the empty string for a length below 1.
std::string takeBytes(Data* data);

} // namespace test
} // namespace vitrel
