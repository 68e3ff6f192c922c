#pragma once

// How a library that converts text through the C locale is made to work in UTF-8 without
// touching the process's locale. platform/posix/ implements this with per-thread locales.

namespace vitrel {
namespace platform {

// While it lives, the calling thread (and only it) runs under a UTF-8 character locale, when
// the system has one; the thread's previous locale is restored when it ends.
class ThreadUtf8Locale {
public:
    ThreadUtf8Locale();
    ~ThreadUtf8Locale();

    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

private:
    void* previous = nullptr; // the thread's locale before, or null when nothing was switched
};

} // namespace platform
} // namespace vitrel
