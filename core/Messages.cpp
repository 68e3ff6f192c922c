#include "core/Messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace vitrel {

namespace {

struct Sink {
    MessageSink function;
    void* user;
};

std::atomic<const Sink*> currentSink{nullptr};

} // namespace

void setMessageSink(MessageSink sink, void* user)
{
    // A replaced sink is kept alive: a thread may still be printing through it.
    currentSink.store(sink ? new Sink{sink, user} : nullptr);
}

void printMessage(MessageStream stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Sink* sink = currentSink.load();
    if (!sink) {
        std::vfprintf(stream == MessageStream::output ? stdout : stderr, format, arguments);
        va_end(arguments);
        return;
    }
    va_list counting;
    va_copy(counting, arguments);
    int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, arguments);
    va_end(arguments);
    sink->function(stream, text.c_str(), sink->user);
}

} // namespace vitrel
