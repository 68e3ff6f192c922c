#include "platform/File.h"

namespace vitrel {
namespace platform {

const char pathSeparator = '/';

} // namespace platform
} // namespace vitrel
