#include "files/rar/DebugLog.h"

#include <mutex>

namespace vitrel {
namespace rar {

namespace {

// The log keeps this many bytes at most; older text is dropped a line at a time.
constexpr std::size_t debugLogLimit = 16384;

struct DebugLog {
    std::mutex lock;
    std::string text;
};

DebugLog& debugLog()
{
    static DebugLog log;
    return log;
}

} // namespace

void appendDebugLog(const char* text, std::size_t count)
{
    DebugLog& log = debugLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.text.append(text, count);
    if (log.text.size() > debugLogLimit) {
        std::size_t cut = log.text.size() - debugLogLimit / 2;
        std::size_t lineEnd = log.text.find('\n', cut);
        log.text.erase(0, lineEnd == std::string::npos ? cut : lineEnd + 1);
    }
}

void appendDebugLine(const std::string& line)
{
    std::string text = line + "\n";
    appendDebugLog(text.data(), text.size());
}

std::string debugLogContents()
{
    DebugLog& log = debugLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.text;
}

} // namespace rar
} // namespace vitrel
