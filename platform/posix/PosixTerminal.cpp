#include "platform/Terminal.h"

#include <unistd.h>

namespace vitrel {
namespace platform {

bool isTerminal(std::FILE* stream)
{
    return stream && isatty(fileno(stream)) == 1;
}

} // namespace platform
} // namespace vitrel
