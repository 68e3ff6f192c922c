#pragma once

#include "FileStream.h"

#include <string>
#include <vector>

namespace vitrel {

class Data;

// A source of named files: a directory, a ZIP archive or a RAR archive. The file lookup
// offers a name to each registered source in turn.
//
// Once registered, a source may be asked from several threads at once: getFile and list
// change nothing that another call sees.
class FileSource {
public:
    virtual ~FileSource() = default;

    // Tells whether the source is usable; a source that does not say is refused.
    virtual bool isOk() { return false; }

    // Returns a new buffer holding the named file, owned by the caller, or null. A source that
    // does not hold the name returns null and leaves lastError() as it was; one that holds it
    // but cannot deliver it (a damaged member) sets the reason before returning null.
    virtual Data* getFile(const std::string& name) = 0;

    // Returns a new stream of the named file, owned by the caller, or null, under getFile's
    // rules for reasons. A source that cannot read in pieces hands over the whole file
    // (getFile), which the stream serves; the ZIP source reads and inflates as it goes.
    virtual FileStream* openStream(const std::string& name)
    {
        return streamOfData(getFile(name), name.c_str());
    }

    // Appends the names of the files the source holds, as it stores them, to names; a source
    // that cannot list adds nothing. Changes nothing that isOk or getFile report.
    virtual void list(std::vector<std::string>& names) const { (void)names; }

    // Names the source in messages: a directory's path, an archive's name as registered.
    virtual std::string getName() const { return "a registered source"; }
};

} // namespace vitrel
