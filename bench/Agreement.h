#pragma once

#include "bench/ImagePeers.h"

#include <string>
#include <vector>

namespace vitrel {
namespace bench {

// One decoder's result for one file.
struct Result {
    std::string decoder;
    bool decoded = false;
    Picture picture;
};

// Compares every decoded result with the reference (results[referenceIndex]) and prints one
// line per decoder. A decoder agrees when its size matches and no byte differs by more than
// tolerance; ours must agree exactly. Returns false when any decoded result disagrees or the
// reference itself did not decode.
bool compareResults(const std::string& work, const std::vector<Result>& results,
                    size_t referenceIndex, int tolerance);

// Prints one agreement line and returns ok, for checks made elsewhere.
bool report(const std::string& work, const std::string& decoder, bool ok,
            const std::string& detail);

} // namespace bench
} // namespace vitrel
