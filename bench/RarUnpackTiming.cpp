// Times unpacking each member of the RAR archives named on the command line through the
// framework's RAR source and through a peer on the same bytes in memory: libunarr for RAR 1.5
// to 4 archives, libarchive for RAR 5. Checks that both give the same bytes, then prints each
// member's median times and our ratio (below 1: we are faster).
//
// vitrel-rar-unpack-timing [--rounds N] archive.rar...
#include "files/Data.h"
#include "files/RarSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <unarr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isRar5(const std::string& bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "Rar!\x1A\x07\x01\x00", 8) == 0;
}

// Tells whether a peer's entry name is the member's, slash and backslash alike.
bool sameName(const char* entry, const std::string& member)
{
    if (!entry)
        return false;
    std::string name(entry);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name == member;
}

// The member's bytes as libunarr unpacks them from the archive in memory; empty on failure.
std::string withUnarr(const std::string& archive, const std::string& member)
{
    std::string out;
    ar_stream* stream = ar_open_memory(archive.data(), archive.size());
    ar_archive* handle = stream ? ar_open_rar_archive(stream) : nullptr;
    while (handle && ar_parse_entry(handle)) {
        if (!sameName(ar_entry_get_name(handle), member))
            continue;
        out.resize(ar_entry_get_size(handle));
        if (!ar_entry_uncompress(handle, &out[0], out.size()))
            out.clear();
        break;
    }
    if (handle)
        ar_close_archive(handle);
    if (stream)
        ar_close(stream);
    return out;
}

// The same through libarchive's RAR 5 reader.
std::string withLibarchive(const std::string& archive, const std::string& member)
{
    std::string out;
    struct archive* reader = archive_read_new();
    archive_read_support_format_rar5(reader);
    struct archive_entry* entry = nullptr;
    if (archive_read_open_memory(reader, archive.data(), archive.size()) == ARCHIVE_OK) {
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            if (archive_entry_filetype(entry) != AE_IFREG ||
                !sameName(archive_entry_pathname(entry), member))
                continue;
            char chunk[65536];
            la_ssize_t got;
            while ((got = archive_read_data(reader, chunk, sizeof chunk)) > 0)
                out.append(chunk, static_cast<std::size_t>(got));
            break;
        }
    }
    archive_read_free(reader);
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    std::printf("%-34s %-24s %10s %10s %10s %7s\n", "archive", "member", "bytes", "ours (ms)",
                "peer (ms)", "ratio");
    int disagreements = 0;
    for (const std::string& path : paths) {
        const std::string bytes = readWhole(path);
        const bool rar5 = isRar5(bytes);
        vitrel::RarSource source(bytes.data(), bytes.size(), path);
        if (!source.isOk())
            continue;
        const std::vector<vitrel::RarEntry>& members = source.getMembers();
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::vector<double> ours, peer;
            std::string mine, theirs;
            for (int round = 0; round < rounds; ++round) {
                auto start = Clock::now();
                std::unique_ptr<vitrel::Data> data(source.getFile(members[i].name));
                auto middle = Clock::now();
                theirs = rar5 ? withLibarchive(bytes, members[i].name) : withUnarr(bytes, members[i].name);
                auto end = Clock::now();
                mine = data ? std::string(reinterpret_cast<const char*>(data->getPtr()),
                                          static_cast<std::size_t>(data->getLength()))
                            : std::string();
                ours.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
                peer.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
            }
            const bool same = !mine.empty() && mine == theirs;
            disagreements += same ? 0 : 1;
            const std::string base = path.substr(path.find_last_of('/') + 1);
            std::printf("%-34s %-24s %10zu %10.3f %10.3f %7.2f%s\n", base.c_str(),
                        members[i].name.substr(0, 24).c_str(), mine.size(), median(ours),
                        median(peer), median(ours) / median(peer), same ? "" : "  (bytes differ)");
        }
    }
    return disagreements ? 1 : 0;
}
