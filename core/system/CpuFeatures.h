// core/system/CpuFeatures.h
// What the processor offers beyond the baseline the project is built for (x86-64 with SSE2), asked once
// by the code that picks a wider path. Threads: any thread.
#pragma once

// True when the processor and the operating system run AVX (256-bit) instructions; false elsewhere,
// including on processors that are not x86.
bool cpuHasAvx();
