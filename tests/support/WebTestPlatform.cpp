#include "support/TestPlatform.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrel {
namespace test {

// The tests run under Node, whose file system the program sees as it is (NODERAWFS); they
// start no processes.

std::string thisProgram()
{
    return std::string();
}

const char* nullDevice()
{
    return "/dev/null";
}

std::string makePipe(const std::string& directory, const std::string& name)
{
    std::string path = directory + "/" + name;
    return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

long long residentBytes()
{
    return 0;  // Node's memory is not the program's to ask about
}

bool threadUsesGlobalLocale()
{
    return uselocale(static_cast<locale_t>(0)) == LC_GLOBAL_LOCALE;
}

OwnThreadLocale::OwnThreadLocale()
{
    locale_t own = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (own)
        uselocale(own);
    locale = own;
}

OwnThreadLocale::~OwnThreadLocale()
{
    if (!locale)
        return;
    uselocale(LC_GLOBAL_LOCALE);
    freelocale(static_cast<locale_t>(locale));
}

bool OwnThreadLocale::isCurrent() const
{
    return locale && uselocale(static_cast<locale_t>(0)) == static_cast<locale_t>(locale);
}

} // namespace test
} // namespace vitrel
