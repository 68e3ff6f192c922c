#include "platform/Processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include "platform/CpuidVectorSupport.h"
#endif

namespace vitrel {
namespace platform {

VectorSupport vectorSupport()
{
#if defined(__x86_64__) || defined(__i386__)
    return cpuidVectorSupport();
#else
    return VectorSupport();
#endif
}

} // namespace platform
} // namespace vitrel
