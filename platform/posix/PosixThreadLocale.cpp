#include "platform/ThreadLocale.h"

#include <locale.h>

namespace vitrel {
namespace platform {

namespace {

// The UTF-8 locale; made once, kept until the process ends. Null when the system has none.
locale_t utf8Locale()
{
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!made)
            made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return made;
    }();
    return locale;
}

} // namespace

ThreadUtf8Locale::ThreadUtf8Locale()
{
    if (locale_t utf8 = utf8Locale())
        previous = uselocale(utf8);
}

ThreadUtf8Locale::~ThreadUtf8Locale()
{
    if (previous)
        uselocale(static_cast<locale_t>(previous));
}

} // namespace platform
} // namespace vitrel
