#include "platform/CommandLine.h"

namespace vitrel {
namespace platform {

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace platform
} // namespace vitrel
