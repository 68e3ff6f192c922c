#include "platform/Terminal.h"

#include <io.h>

namespace vitrel {
namespace platform {

bool isTerminal(std::FILE* stream)
{
    return stream && _isatty(_fileno(stream)) != 0;
}

} // namespace platform
} // namespace vitrel
