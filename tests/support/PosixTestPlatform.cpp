#include "support/TestPlatform.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrel {
namespace test {

std::string thisProgram()
{
    return "/proc/self/exe";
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
    long long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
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
