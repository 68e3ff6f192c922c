#pragma once

namespace vitrel {

class Data;
class FileSource;
class FileStream;

// Finds a file by name: first in the file system (relative to the working directory, or
// absolute), then in each registered source in the order of registration. Registers the
// built-in image decoders on its first call. Returns a new Data owned by the caller, or null
// when nothing holds the name or the name is null; lastError() then says "NAME: not found
// (looked in the working directory, SOURCE, ...)", or, when a source holds the name but
// cannot deliver it, that source's reason. A name that exists in the file system as anything
// but a directory is returned from there even when it cannot be read (the Data is then not
// ok); a directory is passed over as a missing name is, and when no source delivers the name
// either, the reason is "NAME: is a directory" (a source's own reason comes first).
//
// Safe from several threads at once, provided no source is registered meanwhile.
Data* getFile(const char* fileName);

// Finds a file as getFile does and returns a new stream of it, owned by the caller, or null
// with the same reasons (and "NAME: cannot be opened" for a file of the file system that does
// not open): the file is read in pieces as the stream is read, never held whole, where its
// source can (the file system, stored and deflated ZIP members); other sources hand over the
// whole file. Unlike getFile, no limit on the file's size applies to a file of the file
// system, whose stream holds none of it. Safe from several threads as getFile is.
FileStream* openFileStream(const char* fileName);

// Tells whether the file system reports a status for the name (a file or a directory). The
// name's separators are converted as Data converts them. False for a null name.
bool fileExists(const char* fileName);

// Registers a source at the end of the source list when its isOk answers true; otherwise
// deletes it and returns false (false as well for a null source). Registered sources belong
// to the list and live until the process ends. Not safe while another thread looks up.
bool addSource(FileSource* source);

// Registers a DirectorySource for the directory, whether or not it exists; refused (false)
// only for a null path.
bool addDirectorySource(const char* path);

} // namespace vitrel
