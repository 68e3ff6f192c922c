#pragma once

#include <cstddef>

namespace vitrel {

class Data;

// A file read in pieces, from its first byte to its last, without holding it whole: a file of
// the file system is read as it is asked for, and a stored or deflated ZIP member is read and
// inflated as it goes, its CRC-32 checked once its last byte has been produced. Other sources
// hand over the whole file, which the stream then serves in pieces. The caller owns a stream;
// one stream belongs to one thread at a time.
class FileStream {
public:
    virtual ~FileStream() = default;

    // Copies the next bytes of the file into buffer, at most count of them; returns how many,
    // fewer than count only at the end of the file, 0 once the end is reached and the whole
    // file was found intact. Returns -1 when the file cannot be read on, with the reason in
    // lastError(): among those reasons a ZIP member's CRC-32 mismatch, found when its last
    // bytes are produced, so that everything read before must not be trusted either. After
    // -1 every call returns -1.
    virtual long long read(void* buffer, std::size_t count) = 0;

    // The file's size in bytes, as its source states it before it is read.
    virtual long long size() const = 0;

    // Reads the whole file at once, as getFile would give it, into a new Data owned by the
    // caller, for a stream not read from yet: the fastest way its source has (a deflated ZIP
    // member inflates in one call, as readMember does), so that a program that has looked at
    // the size may still take a small file whole without a second lookup. Null, with the
    // reason, when it cannot be had intact or the stream was read from already. The stream is
    // spent afterwards: every read returns -1.
    virtual Data* readWhole() = 0;

    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
};

// Returns a stream serving the whole file data in pieces, taking it over (the stream deletes
// it), the file named name in reasons; null when data is null.
FileStream* streamOfData(Data* data, const char* name);

} // namespace vitrel
