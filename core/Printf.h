#pragma once

// Lets the compiler check the arguments of a printf-style function against its format: the
// format is parameter f, the arguments start at parameter a. mingw checks against the printf
// its C library gives C++ code (which reads %zu), not the system's older one.

#include <cstdio>

#if defined(__MINGW_PRINTF_FORMAT)
#define VITREL_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define VITREL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VITREL_PRINTF(f, a)
#endif
