#include "core/system/CpuFeatures.h"

bool cpuHasAvx()
{
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check also asks the operating system whether it saves the 256-bit registers.
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}
