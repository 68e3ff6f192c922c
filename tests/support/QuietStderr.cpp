#include "support/QuietStderr.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VITREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VITREL_SANITIZED 1
#endif
#endif

#ifdef VITREL_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace vitrel {
namespace test {

namespace {

// Points the sanitizers' reports at the given descriptor.
void reportTo(int fd)
{
#ifdef VITREL_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#else
    (void)fd;
#endif
}

// Whether an instance already holds standard error; an inner one then leaves it alone.
bool active = false;

} // namespace

QuietStderr::QuietStderr()
{
    if (active)
        return;
    std::fflush(stderr);
    saved = ::dup(STDERR_FILENO);
    if (saved < 0)
        return;
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    reportTo(saved);
    active = true;
}

QuietStderr::~QuietStderr()
{
    if (saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    reportTo(STDERR_FILENO);
    ::close(saved);
    active = false;
}

} // namespace test
} // namespace vitrel
