#pragma once

#include <string>
#include <vector>

namespace vitrel {

class Data;

// A source of named files: a directory, a ZIP archive or a RAR archive. The file lookup
// offers a name to each registered source in turn.
class FileSource {
public:
    virtual ~FileSource() = default;

    // Tells whether the source is usable; a source that does not say is refused.
    virtual bool isOk() { return false; }

    // Returns a new buffer holding the named file, owned by the caller, or null when this
    // source does not hold the name.
    virtual Data* getFile(const std::string& name) = 0;

    // Appends the names of the files the source holds, as it stores them, to names; a source
    // that cannot list adds nothing. Changes nothing that isOk or getFile report.
    virtual void list(std::vector<std::string>& names) const { (void)names; }
};

} // namespace vitrel
