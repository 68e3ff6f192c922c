#include "bench/ArchivePeers.h"

#include "files/Data.h"
#include "files/ZipSource.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <physfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>


namespace vitrel {
namespace bench {

namespace {

// Hands the block to the optimiser as used, copies it out when asked, and frees it.
void finish(void* block, size_t size, Bytes* out)
{
    benchmark::DoNotOptimize(block);
    if (out) {
        const unsigned char* bytes = static_cast<const unsigned char*>(block);
        out->assign(bytes, bytes + size);
    }
    std::free(block);
}

class OursReader : public ArchiveReader {
public:
    explicit OursReader(const std::string& path) : source(path) {}
    bool isOk() const override { return const_cast<ZipSource&>(source).isOk(); }
    bool read(const std::string& name, Bytes* out) override
    {
        std::unique_ptr<Data> data(source.getFile(name));
        if (!data || !data->isOk())
            return false;
        benchmark::DoNotOptimize(data->getPtr());
        if (out)
            out->assign(data->getPtr(), data->getPtr() + data->getLength());
        return true;
    }

private:
    ZipSource source;
};

class LibzipReader : public ArchiveReader {
public:
    explicit LibzipReader(const std::string& path)
    {
        int error = 0;
        archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    }
    ~LibzipReader() override
    {
        if (archive)
            zip_close(archive);
    }
    bool isOk() const override { return archive != nullptr; }
    bool read(const std::string& name, Bytes* out) override
    {
        zip_stat_t stat;
        if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return false;
        zip_file_t* member = zip_fopen_index(archive, stat.index, 0);
        if (!member)
            return false;
        void* block = std::malloc(stat.size ? stat.size : 1);
        zip_int64_t got = zip_fread(member, block, stat.size);
        bool ok = zip_fclose(member) == 0 && got == static_cast<zip_int64_t>(stat.size);
        finish(block, stat.size, out);
        return ok;
    }

private:
    zip_t* archive = nullptr;
};

// PhysicsFS is set up once per process.
void initPhysfs()
{
    static bool done = PHYSFS_init(nullptr) != 0;
    (void)done;
}

class PhysfsReader : public ArchiveReader {
public:
    explicit PhysfsReader(const std::string& path) : path(path)
    {
        initPhysfs();
        mounted = PHYSFS_mount(path.c_str(), nullptr, 0) != 0;
    }
    ~PhysfsReader() override
    {
        if (mounted)
            PHYSFS_unmount(path.c_str());
    }
    bool isOk() const override { return mounted; }
    bool read(const std::string& name, Bytes* out) override
    {
        PHYSFS_File* member = PHYSFS_openRead(name.c_str());
        if (!member)
            return false;
        PHYSFS_sint64 size = PHYSFS_fileLength(member);
        void* block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
        PHYSFS_sint64 got = PHYSFS_readBytes(member, block, static_cast<PHYSFS_uint64>(size));
        PHYSFS_close(member);
        finish(block, static_cast<size_t>(size), out);
        return got == size;
    }

private:
    std::string path;
    bool mounted = false;
};

// Where one member's bytes are, from the central directory.
struct Member {
    unsigned method = 0;
    unsigned long crc = 0;
    unsigned long packedSize = 0;
    unsigned long size = 0;
    unsigned long localHeader = 0;
};

unsigned readU16(const unsigned char* p) { return p[0] | p[1] << 8; }
unsigned long readU32(const unsigned char* p)
{
    return readU16(p) | static_cast<unsigned long>(readU16(p + 2)) << 16;
}

// Reads the central directory of the archive at path into members; false when damaged.
bool readDirectory(const std::string& path, std::map<std::string, Member>& members)
{
    Data file(path.c_str());
    const unsigned char* bytes = file.getPtrAt(0);
    long long length = file.getLength();
    if (!bytes || length < 22)
        return false;
    long long end = length - 22;
    while (end >= 0 && readU32(bytes + end) != 0x06054b50)
        end--;
    if (end < 0)
        return false;
    long long at = readU32(bytes + end + 16);
    unsigned count = readU16(bytes + end + 10);
    for (unsigned i = 0; i < count; i++) {
        if (at + 46 > length || readU32(bytes + at) != 0x02014b50)
            return false;
        const unsigned char* header = bytes + at;
        unsigned nameLength = readU16(header + 28);
        if (at + 46 + nameLength > length)
            return false;
        Member member;
        member.method = readU16(header + 10);
        member.crc = readU32(header + 16);
        member.packedSize = readU32(header + 20);
        member.size = readU32(header + 24);
        member.localHeader = readU32(header + 42);
        members[std::string(reinterpret_cast<const char*>(header + 46), nameLength)] = member;
        at += 46 + nameLength + readU16(header + 30) + readU16(header + 32);
    }
    return true;
}

// The floor: the directory is read once; each read opens the file, reads the member's packed
// bytes and inflates them with raw zlib calls (stored members are read straight).
class InflateFloorReader : public ArchiveReader {
public:
    explicit InflateFloorReader(const std::string& path) : path(path)
    {
        ok = readDirectory(path, members);
    }
    bool isOk() const override { return ok; }
    bool read(const std::string& name, Bytes* out) override
    {
        auto found = members.find(name);
        if (found == members.end())
            return false;
        const Member& member = found->second;
        int file = open(path.c_str(), O_RDONLY);
        if (file < 0)
            return false;
        unsigned char local[30];
        bool good = pread(file, local, 30, member.localHeader) == 30;
        off_t start = member.localHeader + 30 + readU16(local + 26) + readU16(local + 28);
        void* block = std::malloc(member.size ? member.size : 1);
        if (good && member.method == 0) {
            good = pread(file, block, member.size, start) == static_cast<ssize_t>(member.size);
        } else if (good) {
            void* packed = std::malloc(member.packedSize ? member.packedSize : 1);
            good = pread(file, packed, member.packedSize, start) ==
                   static_cast<ssize_t>(member.packedSize);
            z_stream stream;
            std::memset(&stream, 0, sizeof stream);
            if (good && inflateInit2(&stream, -MAX_WBITS) == Z_OK) {
                stream.next_in = static_cast<Bytef*>(packed);
                stream.avail_in = static_cast<uInt>(member.packedSize);
                stream.next_out = static_cast<Bytef*>(block);
                stream.avail_out = static_cast<uInt>(member.size);
                good = inflate(&stream, Z_FINISH) == Z_STREAM_END;
                inflateEnd(&stream);
            } else {
                good = false;
            }
            std::free(packed);
        }
        close(file);
        finish(block, member.size, out);
        return good;
    }

private:
    std::string path;
    std::map<std::string, Member> members;
    bool ok = false;
};

} // namespace

bool openOurs(const std::string& path)
{
    ZipSource source(path);
    return source.isOk();
}

bool openLibzip(const std::string& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    zip_close(archive);
    return true;
}

bool openPhysfs(const std::string& path)
{
    initPhysfs();
    if (!PHYSFS_mount(path.c_str(), nullptr, 0))
        return false;
    return PHYSFS_unmount(path.c_str()) != 0;
}

std::unique_ptr<ArchiveReader> oursReader(const std::string& path)
{
    return std::make_unique<OursReader>(path);
}

std::unique_ptr<ArchiveReader> libzipReader(const std::string& path)
{
    return std::make_unique<LibzipReader>(path);
}

std::unique_ptr<ArchiveReader> physfsReader(const std::string& path)
{
    return std::make_unique<PhysfsReader>(path);
}

std::unique_ptr<ArchiveReader> inflateFloorReader(const std::string& path)
{
    return std::make_unique<InflateFloorReader>(path);
}

bool directoryCrc(const std::string& path, const std::string& name, unsigned long& crc)
{
    std::map<std::string, Member> members;
    if (!readDirectory(path, members) || !members.count(name))
        return false;
    crc = members[name].crc;
    return true;
}

} // namespace bench
} // namespace vitrel
