#include "platform/ThreadLocale.h"

namespace vitrel {
namespace platform {

// libarchive on Windows converts names between UTF-8 and the wide characters of the system
// itself, not through the C locale, so there is nothing to switch.
ThreadUtf8Locale::ThreadUtf8Locale() = default;

ThreadUtf8Locale::~ThreadUtf8Locale() = default;

} // namespace platform
} // namespace vitrel
