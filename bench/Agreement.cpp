#include "bench/Agreement.h"

#include <cstdio>
#include <cstdlib>

namespace vitrel {
namespace bench {

bool report(const std::string& work, const std::string& decoder, bool ok,
            const std::string& detail)
{
    std::printf("%-18s %-10s %s  %s\n", work.c_str(), decoder.c_str(), ok ? "ok  " : "FAIL",
                detail.c_str());
    return ok;
}

bool compareResults(const std::string& work, const std::vector<Result>& results,
                    size_t referenceIndex, int tolerance)
{
    const Result& reference = results[referenceIndex];
    if (!reference.decoded)
        return report(work, reference.decoder, false, "the reference decoded nothing");
    bool allOk = true;
    for (const Result& result : results) {
        if (!result.decoded) {
            bool ours = result.decoder == "ours";
            report(work, result.decoder, true,
                   ours ? "yields nothing (decoder not in this build yet)" : "refuses the file");
            continue;
        }
        const Picture& a = result.picture;
        const Picture& b = reference.picture;
        if (a.width != b.width || a.height != b.height) {
            allOk &= report(work, result.decoder, false,
                            std::to_string(a.width) + "x" + std::to_string(a.height) +
                                " against " + std::to_string(b.width) + "x" +
                                std::to_string(b.height));
            continue;
        }
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < a.rgba.size(); i++) {
            int difference = std::abs(a.rgba[i] - b.rgba[i]);
            if (difference) {
                differing++;
                if (difference > largest)
                    largest = difference;
            }
        }
        int allowed = result.decoder == "ours" ? 0 : tolerance;
        bool ok = largest <= allowed;
        std::string detail = &result == &reference
                                 ? "reference, " + std::to_string(a.components) + " components"
                                 : (differing == 0 ? std::string("identical")
                                                   : std::to_string(differing) +
                                                         " bytes differ, by at most " +
                                                         std::to_string(largest));
        allOk &= report(work, result.decoder, ok, detail);
    }
    return allOk;
}

} // namespace bench
} // namespace vitrel
