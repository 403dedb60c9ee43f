// core/memory/Memory.h
// The allocation functions every object, buffer and container of the system gets its memory from, and a
// debugging variant that remembers where each live block came from.
// Threads: all functions may be called from any thread; the tracked pair and the report share one lock.
#pragma once
#include <cstdint>

// The C runtime's malloc: null on failure, handed on to the caller.
void* memAlloc(uint64_t size);
// The C runtime's free; null is allowed.
void memFree(void* memory);
// A new block of newSize bytes holding the first min(oldSize, newSize) bytes of old, which is freed.
// On failure returns null and leaves old untouched.
void* memRealloc(void* old, int oldSize, int newSize);

// Like memAlloc, but the block is recorded with file and line (compared by pointer) until memFreeTracked.
// Costs a 40-byte header and a lock per block.
void* memAllocTracked(uint64_t size, const char* file, int line);
// Frees a block from memAllocTracked; null is ignored.
void memFreeTracked(void* memory);
// Prints the live tracked blocks grouped by file and line: count, total bytes and location, one row per
// location, the location with the newest live block first.
void memReport();
