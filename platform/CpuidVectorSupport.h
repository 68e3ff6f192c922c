#pragma once

// How the platform files that ask an x86 processor themselves read its answer; included by
// them alone.

#include "platform/Processor.h"

#include <cpuid.h>

namespace vitrel {
namespace platform {

// Asks the processor through cpuid: leaf 1 for SSSE3 and for the system's saving of the AVX
// registers, leaf 7 for AVX2 (which a processor with AVX has).
inline VectorSupport cpuidVectorSupport()
{
    VectorSupport support;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return support;
    support.ssse3 = (ecx & bit_SSSE3) != 0;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return support;
    unsigned xcrLow = 0, xcrHigh = 0;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 6u) != 6u)  // the XMM and YMM registers are saved
        return support;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    support.avx2 = (ebx & bit_AVX2) != 0;
    return support;
}

} // namespace platform
} // namespace vitrel
