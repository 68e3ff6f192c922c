// Times unpacking every member of RAR 5 archives: through the framework's RAR kit, and through
// libarchive's RAR 5 reader, both from the archive in memory. Checks that both give the same
// bytes, then prints each archive's median time per pass of each and the ratio.
//
// vitrel-rar5-unpack [rounds] archive.rar...  (default rounds: 200)
#include "files/archive/ByteSource.h"
#include "files/archive/Crc32.h"
#include "files/rar/RarKit.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string readWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size and CRC-32 of each member unpacked, in archive order.
struct Unpacked {
    std::size_t size;
    std::uint32_t crc;
    bool operator==(const Unpacked& other) const { return size == other.size && crc == other.crc; }
};

// Unpacks every member through the kit.
std::vector<Unpacked> unpackWithKit(const std::string& bytes)
{
    std::vector<Unpacked> result;
    std::unique_ptr<vitrel::rar::RarArchive> archive = vitrel::rar::openRarArchive(
        vitrel::archive::ArchiveLocation::inMemory(bytes.data(), bytes.size(), "bench.rar"));
    if (!archive)
        return result;
    for (std::size_t i = 0; i < archive->members().size(); ++i) {
        vitrel::rar::ExtractedMember out;
        if (archive->extract(i, out))
            result.push_back({out.size(), vitrel::archive::crc32Of(out.bytes(), out.size())});
    }
    return result;
}

// Unpacks every regular, unencrypted entry through libarchive.
std::vector<Unpacked> unpackWithLibarchive(const std::string& bytes)
{
    std::vector<Unpacked> result;
    struct archive* reader = archive_read_new();
    archive_read_support_format_rar5(reader);
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK) {
        struct archive_entry* entry;
        std::vector<char> chunk(1 << 16);
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry))
                continue;
            Unpacked member{0, 0};
            la_ssize_t count;
            while ((count = archive_read_data(reader, chunk.data(), chunk.size())) > 0) {
                member.size += static_cast<std::size_t>(count);
                member.crc = vitrel::archive::crc32Of(chunk.data(), static_cast<std::size_t>(count), member.crc);
            }
            if (count == 0)
                result.push_back(member);
        }
    }
    archive_read_free(reader);
    return result;
}

template <class Work>
double medianMicroseconds(int rounds, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    int rounds = 200;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        rounds = std::atoi(argv[1]);
        first = 2;
    }
    std::printf("%-36s %12s %12s %8s\n", "archive", "kit (us)", "libarchive", "ratio");
    for (int i = first; i < argc; ++i) {
        const std::string bytes = readWhole(argv[i]);
        if (unpackWithKit(bytes) != unpackWithLibarchive(bytes)) {
            std::fprintf(stderr, "%s: the kit and libarchive give different members\n", argv[i]);
            return 1;
        }
        double kit = medianMicroseconds(rounds, [&] { unpackWithKit(bytes); });
        double peer = medianMicroseconds(rounds, [&] { unpackWithLibarchive(bytes); });
        std::printf("%-36s %12.1f %12.1f %8.2f\n", argv[i], kit, peer, peer / kit);
    }
    return 0;
}
