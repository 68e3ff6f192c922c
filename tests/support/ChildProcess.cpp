#include "support/ChildProcess.h"

namespace vitrel {
namespace test {

std::string withoutMesaWarnings(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.rfind("Warning: extension", 0) != 0)
            kept += line;
        start = end;
    }
    return kept;
}

} // namespace test
} // namespace vitrel
