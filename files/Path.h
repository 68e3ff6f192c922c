#pragma once

#include <string>

namespace vitrel {

// Pure string functions on file names. The separators they recognise are the slash, the
// backslash and the colon; joining uses the platform's separator.

// Turns every slash and backslash of name into the platform's separator, in place.
void toPlatformSeparators(std::string& name);

// Returns the path of name inside dir; an empty dir gives name unchanged.
std::string joinPath(const std::string& dir, const std::string& name);

// Returns the directory part of fullName, ending with its separator, or the empty string.
std::string getDirectory(const std::string& fullName);

// Returns the part of fullName after its last separator.
std::string getFileName(const std::string& fullName);

// Returns the file-name part of fullName cut before its first dot.
std::string getBaseName(const std::string& fullName);

} // namespace vitrel
