// core/memory/Prefetch.h
// Asks the processor to bring an object's cache lines in ahead of use, for loops whose each item starts
// with reads that miss the cache (the physics step's pairs and bodies). A fetch reads nothing the program
// computes with and never faults, so it changes only how long the reads after it wait.
// Threads: any.
#pragma once
#include <cstddef>
#include <cstdint>

// Every cache line that the bytes [object, object + bytes) touch. Always inlined: GCC takes a function whose
// only work is fetches for one without effects, and drops its calls. A caller that wraps it in a helper of
// its own inlines that helper the same way.
__attribute__((always_inline)) inline void prefetchBytes(const void* object, std::size_t bytes)
{
    constexpr uintptr_t lineSize = 64;
    const uintptr_t start = reinterpret_cast<uintptr_t>(object);
    const uintptr_t last = start + bytes - 1;
    for (uintptr_t line = start & ~(lineSize - 1); line <= last; line += lineSize)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}
