#include "support/TempDir.h"

#include "platform/File.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vitrel {
namespace test {

TempDir::TempDir()
{
    // A random name that no other directory has: creating it fails when one does.
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && root.empty() && !error; attempt++) {
        std::ostringstream name;
        name << "vitrel-test-" << std::hex << random();
        std::filesystem::path candidate = base / name.str();
        if (std::filesystem::create_directory(candidate, error))
            root = candidate.u8string();
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!root.empty())
        std::filesystem::remove_all(root, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    // The name is joined with "/", which every platform takes, so that a test may build the
    // same path from path() itself.
    std::string joined = root + "/" + name;
    std::filesystem::path full = std::filesystem::u8path(joined);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return joined;
}

std::string nativePath(std::string name)
{
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = platform::pathSeparator;
    }
    return name;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace test
} // namespace vitrel
