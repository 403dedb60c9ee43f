// core/memory/AllocationCounter.h
// The hook by which tests show that a warmed-up path does not allocate: while a counter is set, every
// memAlloc, memAllocInternal and memRealloc adds 1 to it. Unset (the default) it costs one relaxed load
// per allocation. Threads: any; the counter is atomic.
#pragma once
#include <atomic>
#include <cstdint>

// Sets the counter; null clears it.
void memSetAllocationCounter(std::atomic<int64_t>* counter);
