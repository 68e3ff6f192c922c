#include "core/Messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <forward_list>
#include <mutex>
#include <string>

namespace vitrel {

namespace {

struct Sink {
    MessageSink function;
    void* user;
};

std::atomic<const Sink*> currentSink{nullptr};

// Every sink ever set, kept alive (a thread may still be printing through a replaced one) and
// reachable, so that leak checkers do not take them for lost.
std::forward_list<Sink>& everySink()
{
    static auto* sinks = new std::forward_list<Sink>;
    return *sinks;
}

} // namespace

void setMessageSink(MessageSink sink, void* user)
{
    static std::mutex settingSinks;
    std::lock_guard<std::mutex> lock(settingSinks);
    if (!sink) {
        currentSink.store(nullptr);
        return;
    }
    everySink().push_front(Sink{sink, user});
    currentSink.store(&everySink().front());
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
