#include "platform/Processor.h"

#if defined(__x86_64__) || defined(__i386__)
#if __has_include(<sys/platform/x86.h>)
// glibc's header is C: its functions return _Bool, which C++ calls bool (GCC takes either,
// clang only the second).
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VITREL_GLIBC_CPU_FEATURES 1
#else
#include "platform/CpuidVectorSupport.h"
#endif
#endif

namespace vitrel {
namespace platform {

VectorSupport vectorSupport()
{
    VectorSupport support;
#if defined(VITREL_GLIBC_CPU_FEATURES)
    // glibc's loader asked the processor when the process started; asking again would cost
    // each process a few cpuid instructions, which a hypervisor traps.
    support.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    support.avx2 = CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) || defined(__i386__)
    support = cpuidVectorSupport();
#endif
    return support;
}

} // namespace platform
} // namespace vitrel
