#pragma once

#include "FileSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vitrel {

// One member's central directory file header: the 46 bytes exactly as the archive holds
// them (little-endian), with accessors for the fields the source reads.
struct ZipCentralHeader {
    static constexpr int size = 46;

    unsigned char bytes[size];

    std::uint32_t signature() const { return read32(0); }
    std::uint16_t flags() const { return read16(8); }
    std::uint16_t method() const { return read16(10); }
    std::uint32_t crc32() const { return read32(16); }
    std::uint32_t compressedSize() const { return read32(20); }
    std::uint32_t uncompressedSize() const { return read32(24); }
    std::uint16_t nameLength() const { return read16(28); }
    std::uint16_t extraLength() const { return read16(30); }
    std::uint16_t commentLength() const { return read16(32); }
    std::uint32_t localHeaderOffset() const { return read32(42); }

private:
    std::uint16_t read16(int at) const
    {
        return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    std::uint32_t read32(int at) const
    {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
};

// One member of a ZIP archive: its name from the central directory with the letters A to Z
// lowered and every other byte (the separators included) as the archive has it, and its
// central header.
struct ZipEntry {
    std::string name;
    ZipCentralHeader header;
};

// The file source that serves the members of one ZIP archive. The central directory is read
// once, at construction; each extraction reopens the archive by its name, so the file is
// never held open between calls.
//
// Members are found by name without regard to the letters' case, with slash and backslash
// alike. Stored (method 0) and deflated (method 8) members are read; a member is returned only
// when its contents match the CRC-32 of its central header. Encrypted members, other methods,
// and sizes above 2^31 - 2 bytes (ZIP64 among them) are not served.
class ZipSource : public FileSource {
public:
    // Opens the archive and reads its central directory. Prints "Added zip source: <name>"
    // on standard output whenever the file opens, even when its directory proves damaged.
    explicit ZipSource(const std::string& fileName);

    ~ZipSource() override;

    // Tells whether the archive opened and its central directory was read without damage.
    bool isOk() override { return !broken; }

    // Returns the named member as a new Data owned by the caller, or null when the archive
    // holds no such member or it cannot be read intact. The Data owns its block, which holds
    // one zero byte after the contents so that a text member can be used as a C string.
    Data* getFile(const std::string& name) override;

    // The members in central-directory order, read-only; a name found here is served by
    // getFile unless an earlier member has the same name.
    const std::vector<ZipEntry>& getEntries() const { return entries; }

private:
    // Finds the end record and reads the central directory of the open archive into entries.
    void readDirectory(int file);

    // Reads one member from the archive; returns a new Data or null.
    Data* extractEntry(const ZipCentralHeader& header);

    // Returns the index of the first entry whose name matches the search key, or -1.
    int findEntry(const std::string& key) const;

    // Fills nameIndex from entries.
    void buildIndex();

    std::string fileName;          // the archive's path exactly as given; reopened by this name
    std::vector<ZipEntry> entries; // the members in central-directory order
    bool broken = true;            // set when the archive cannot be opened or its directory is damaged
    std::vector<int> nameIndex;    // open-addressing hash of entry indices by name; -1 is a free slot
};

// Creates a ZipSource for the archive file and registers it through addSource; returns true
// when it was registered, false when it was refused (and deleted) or could not be created.
bool addZipSource(const char* fileName);

} // namespace vitrel
