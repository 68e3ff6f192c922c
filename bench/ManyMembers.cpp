// Times listing and extracting every member of a large archive of small stored members: a RAR
// 4 archive written here byte by byte, and a ZIP of the same members, each through the
// framework's source. Prints the medians and the RAR source's ratio to the ZIP source's.
//
// vitrel-many-members [members] [rounds] [folder] [largest]
//   defaults: 100000 members, 5 rounds, the working folder, members of 40 to 4,000 bytes;
//   largest sets the largest member's size (the smallest stays 40 bytes, or less).
#include "files/Data.h"
#include "files/RarSource.h"
#include "files/ZipSource.h"
#include "files/archive/Crc32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void putLe(std::string& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t crcOf(const std::string& bytes)
{
    return vitrel::archive::crc32Of(bytes.data(), bytes.size());
}

// A RAR 1.5 to 4 header: the low half of the CRC-32 of the rest, then the rest.
std::string rar4Header(const std::string& rest)
{
    std::string header;
    putLe(header, crcOf(rest) & 0xFFFF, 2);
    return header + rest;
}

struct Member {
    std::string name;
    std::string bytes;
};

// The members: names in a hundred folders, contents of 40 (or largest) to largest bytes.
std::vector<Member> makeMembers(int count, unsigned largest)
{
    std::vector<Member> members;
    unsigned seed = 12345;
    const unsigned smallest = std::min(40u, largest);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string bytes(smallest + (seed >> 8) % (largest - smallest + 1), '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>('a' + (seed + k * 7) % 26);
        members.push_back({"dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt",
                           std::move(bytes)});
    }
    return members;
}

std::string rar4Archive(const std::vector<Member>& members)
{
    std::string archive("Rar!\x1A\x07\x00", 7);
    std::string main("\x73\x00\x00\x0D\x00", 5);
    main.append(6, '\0');
    archive += rar4Header(main);
    for (const Member& member : members) {
        std::string header("\x74", 1);
        putLe(header, 0x8000, 2);
        putLe(header, 32 + member.name.size(), 2);
        putLe(header, member.bytes.size(), 4);
        putLe(header, member.bytes.size(), 4);
        header += '\x03';
        putLe(header, crcOf(member.bytes), 4);
        putLe(header, 0x5A210000, 4);
        header += '\x14';
        header += '\x30';
        putLe(header, member.name.size(), 2);
        putLe(header, 0100644, 4);
        header += member.name;
        archive += rar4Header(header) + member.bytes;
    }
    archive += rar4Header(std::string("\x7B\x00\x40\x07\x00", 5));
    return archive;
}

std::string zipArchive(const std::vector<Member>& members)
{
    std::string archive;
    std::string central;
    for (const Member& member : members) {
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crcOf(member.bytes);
        auto common = [&](std::string& out) {
            putLe(out, 20, 2);                  // version needed
            putLe(out, 0, 2);                   // flags
            putLe(out, 0, 2);                   // stored
            putLe(out, 0x5A210000, 4);          // time and date
            putLe(out, crc, 4);
            putLe(out, member.bytes.size(), 4);
            putLe(out, member.bytes.size(), 4);
            putLe(out, member.name.size(), 2);
            putLe(out, 0, 2);                   // extra
        };
        putLe(archive, 0x04034b50, 4);
        common(archive);
        archive += member.name + member.bytes;
        putLe(central, 0x02014b50, 4);
        putLe(central, 0x031E, 2);              // made by
        common(central);
        putLe(central, 0, 2);                   // comment
        putLe(central, 0, 2);                   // disk
        putLe(central, 0, 2);                   // internal attributes
        putLe(central, 0, 4);                   // external attributes
        putLe(central, offset, 4);
        central += member.name;
    }
    const std::uint32_t centralAt = static_cast<std::uint32_t>(archive.size());
    archive += central;
    putLe(archive, 0x06054b50, 4);
    putLe(archive, 0, 4);
    putLe(archive, members.size(), 2);
    putLe(archive, members.size(), 2);
    putLe(archive, central.size(), 4);
    putLe(archive, centralAt, 4);
    putLe(archive, 0, 2);
    return archive;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Times {
    double list;
    double extract;
};

// Opens the source (its listing) and has it extract every member by name; fails loudly on a
// member that does not come out whole.
template <class Source>
Times timeSource(const std::string& path, const std::vector<Member>& members)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    Source source(path);
    auto listed = Clock::now();
    if (!source.isOk()) {
        std::fprintf(stderr, "%s: not opened\n", path.c_str());
        std::exit(1);
    }
    for (const Member& member : members) {
        std::unique_ptr<vitrel::Data> data(source.getFile(member.name));
        if (!data || static_cast<std::size_t>(data->getLength()) != member.bytes.size()) {
            std::fprintf(stderr, "%s: %s not extracted\n", path.c_str(), member.name.c_str());
            std::exit(1);
        }
    }
    auto done = Clock::now();
    return {std::chrono::duration<double>(listed - start).count(),
            std::chrono::duration<double>(done - listed).count()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string folder = argc > 3 ? argv[3] : ".";
    const unsigned largest = argc > 4 ? static_cast<unsigned>(std::max(1, std::atoi(argv[4]))) : 4000u;
    const std::vector<Member> members = makeMembers(count, largest);
    const std::string rarPath = folder + "/many-members.rar";
    const std::string zipPath = folder + "/many-members.zip";
    writeFile(rarPath, rar4Archive(members));
    writeFile(zipPath, zipArchive(members));
    std::vector<double> rarList, rarExtract, zipList, zipExtract;
    for (int round = 0; round < rounds; ++round) {
        Times rar = timeSource<vitrel::RarSource>(rarPath, members);
        Times zip = timeSource<vitrel::ZipSource>(zipPath, members);
        rarList.push_back(rar.list);
        rarExtract.push_back(rar.extract);
        zipList.push_back(zip.list);
        zipExtract.push_back(zip.extract);
    }
    std::printf("%d stored members of up to %u bytes, median of %d rounds\n", count, largest, rounds);
    std::printf("%-10s %12s %12s\n", "", "list (s)", "extract (s)");
    std::printf("%-10s %12.4f %12.4f\n", "RAR 4", median(rarList), median(rarExtract));
    std::printf("%-10s %12.4f %12.4f\n", "ZIP", median(zipList), median(zipExtract));
    std::printf("%-10s %12.2f %12.2f   (goal: at most 1.5)\n", "RAR / ZIP",
                median(rarList) / median(zipList), median(rarExtract) / median(zipExtract));
    if (!std::getenv("VITREL_KEEP_ARCHIVES"))
        std::remove(rarPath.c_str());
    if (!std::getenv("VITREL_KEEP_ARCHIVES"))
        std::remove(zipPath.c_str());
    return 0;
}
