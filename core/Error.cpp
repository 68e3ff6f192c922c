#include "core/Error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vitrel {

namespace {

// One reason per thread, so that decoding or looking up in several threads at once keeps
// each thread's failure its own.
thread_local char reason[1024];

} // namespace

const char* lastError()
{
    return reason;
}

void setError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
}

void prefixError(const char* prefix)
{
    std::string joined = std::string(prefix ? prefix : "") + ": " + reason;
    std::snprintf(reason, sizeof reason, "%s", joined.c_str());
}

void clearError()
{
    reason[0] = '\0';
}

} // namespace vitrel
