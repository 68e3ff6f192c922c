#include "files/rar/RarSupport.h"

#include <array>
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

char foldSeparatorAndCase(char c)
{
    if (c == '\\')
        return '/';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

bool memberNamesMatch(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldSeparatorAndCase(a[i]) != foldSeparatorAndCase(b[i]))
            return false;
    }
    return true;
}

bool isNonAsciiUtf8(const std::string& bytes)
{
    bool nonAscii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t length;
        std::uint32_t value;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (overlong || surrogate || value > 0x10FFFF)
            return false;
        i += length;
    }
    return nonAscii;
}

std::uint32_t updateCrc32(std::uint32_t crc, const void* bytes, std::size_t count)
{
    static const std::array<std::uint32_t, 256> table = makeCrcTable();
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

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
