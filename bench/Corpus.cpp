#include "bench/Corpus.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace vitrel {
namespace bench {

const std::string& Corpus::folder()
{
    static const std::string name = [] {
        const char* fromEnvironment = std::getenv("VITREL_BENCH_CORPUS");
        return std::string(fromEnvironment && *fromEnvironment ? fromEnvironment
                                                               : VITREL_BENCH_CORPUS);
    }();
    return name;
}

std::string Corpus::path(const std::string& name)
{
    return folder() + "/" + name;
}

const std::vector<unsigned char>& Corpus::bytes(const std::string& name)
{
    static std::map<std::string, std::vector<unsigned char>> files;
    auto found = files.find(name);
    if (found != files.end())
        return found->second;
    std::vector<unsigned char>& contents = files[name];
    if (std::FILE* file = std::fopen(path(name).c_str(), "rb")) {
        unsigned char chunk[1 << 16];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            contents.insert(contents.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return contents;
}

} // namespace bench
} // namespace vitrel
