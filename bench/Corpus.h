#pragma once

#include <string>
#include <vector>

namespace vitrel {
namespace bench {

// The benchmark's input files, read whole into memory once and kept until the process ends.
// The folder is VITREL_BENCH_CORPUS from the environment, else the build's bench-corpus.
class Corpus {
public:
    // The folder the files are read from.
    static const std::string& folder();

    // The full path of the named corpus file.
    static std::string path(const std::string& name);

    // The bytes of the named corpus file; empty when it cannot be read. The vector lives
    // until the process ends.
    static const std::vector<unsigned char>& bytes(const std::string& name);
};

} // namespace bench
} // namespace vitrel
