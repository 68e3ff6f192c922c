#pragma once

#include <string>

namespace vitrel {

// The whole contents of one file, or of any block of bytes, held in memory with a read
// cursor. Every file the framework reads reaches its users as a Data.
//
// Ownership: a Data read from a file owns its block and frees it on destruction. A Data
// that wraps a block frees it only when constructed with takeOwnership true; the block must
// then come from the C heap (std::malloc), as the archive sources' blocks do. A Data that owns
// its block can give it up (releaseBlock): the block, still one that std::free releases,
// passes to the caller and the Data is left empty.
//
// All offsets, counts and results are signed 32-bit integers. The cursor stays within 0 to
// the length inclusive; at the length the end is reached.
class Data {
public:
    // Wraps an existing block without copying it; the name is empty.
    Data(void* block, int length, bool takeOwnership = false);

    // Reads the named file whole. Every "/" and "\" of the name is turned into the platform's
    // separator first. A name that is not a regular file (missing, a directory, a pipe, a
    // device), a file that cannot be opened, one larger than getLimits().maxFileBytes, or one
    // whose block cannot be had leaves the block null and the length 0, with the reason in
    // lastError(). A read that fails outright keeps the block and sets the length to -1: isOk
    // is then true and every read reports the end.
    explicit Data(const char* fileName);

    ~Data();

    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Tells whether a block is present; says nothing about its length.
    bool isOk() const { return data != nullptr; }

    // Tells whether the cursor is at or past the end.
    bool atEnd() const { return pos >= length; }

    int getLength() const { return length; }

    // Returns the address at the cursor, untested: at the end it points just past the data.
    unsigned char* getPtr() const { return data + pos; }

    // Returns the address of the byte at offset, or null outside 0 to length - 1.
    unsigned char* getPtrAt(int offset) const;

    // Moves the cursor to offset, clamped to 0 to length; returns the new cursor.
    int seekAbs(int offset);

    // Moves the cursor by delta, clamped to 0 to length; returns the new cursor.
    int seekCur(int delta);

    // Returns the byte at the cursor (0 to 255) and advances, or -1 at the end.
    int getByte();

    // Copies up to count bytes from the cursor into buffer and advances; returns the count
    // copied, or -1 at the end (even for a count of 0).
    int getBytes(void* buffer, int count);

    // Reads the text up to the next delimiter (or the end) into str and moves past the
    // delimiter; with "\r" as delimiter a following "\n" is passed over too. Returns false,
    // leaving str untouched, when the cursor is already at the end.
    bool getString(std::string& str, char delimiter);

    // Tells whether this Data frees its block: read from a file, or wrapped with
    // takeOwnership.
    bool ownsItsBlock() const { return ownsBlock && data != nullptr; }

    // Gives up the block this Data owns: returns it, for the caller to free with std::free,
    // and leaves this Data empty (no block, length 0, cursor 0). Returns null, changing
    // nothing, when the Data does not own its block.
    unsigned char* releaseBlock();

    // The converted name a file was read under; empty for a wrapped block.
    const std::string& getFileName() const { return fileName; }

private:
    unsigned char* data = nullptr;
    int length = 0;
    int pos = 0;
    std::string fileName;
    bool ownsBlock = false;
};

} // namespace vitrel
