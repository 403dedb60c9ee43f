// core/memory/Memory.h
// The allocation functions every object, buffer and container of the system gets its memory from, and a
// debugging variant that remembers where each live block came from.
//
// Running out of memory, one policy for all of core:
// - An internal allocation, whose size the program chose (container and string growth, tree nodes, the
//   state of an object, a worker's queue), comes from memAllocInternal. When it fails, the process prints
//   "Out of memory" and ends (abort): the caller is half-way through a change it cannot undo or report
//   (an append, a rebuild), and running on without the block would write through null or lose data.
// - An allocation sized by outside data (a file's length, an image's size, a count read from a save)
//   comes from memAlloc and is checked: the operation prints one line and returns false, as for any
//   other bad input, and the program goes on.
// - An allocator that serves another library (the script machine's TPoolAllocator, zlib's callbacks)
//   returns null, which that library reports in its own way.
// Threads: all functions may be called from any thread; the tracked pair and the report share one lock.
#pragma once
#include <cstdint>

// The C runtime's malloc: null on failure, handed on to the caller, who checks it.
void* memAlloc(uint64_t size);
// The C runtime's calloc: size bytes, all 0, or null on failure, handed on to the caller. A large block
// is the system's fresh pages, which come zeroed, so none of it is written, or made resident, until used.
void* memAllocZeroed(uint64_t size);
// For internal allocations: never null. On failure prints "Out of memory" and aborts the process.
void* memAllocInternal(uint64_t size);
// What memAllocInternal does on failure, for internal growth that goes through a checked buffer.
[[noreturn]] void memOutOfMemory();
// The C runtime's free; null is allowed.
void memFree(void* memory);
// A block of newSize bytes holding the first min(oldSize, newSize) bytes of old, which is freed unless it
// is the block returned (grown or cut in place). On failure returns null and leaves old untouched.
void* memRealloc(void* old, int oldSize, int newSize);

// Gives the free pages the C runtime keeps back to the system. glibc's malloc keeps what is freed for the
// next allocations, in every thread's arena, so a level that is left stays in the process's memory as free
// blocks and each level after it can start higher. Walks every arena's free blocks (milliseconds for a
// level's worth): for the moments after something large was freed, never in a frame. Does nothing with
// another C runtime. Under AddressSanitizer it empties the quarantine of freed blocks and gives their pages
// back as well.
void memReturnFreed();

// The bytes the process holds now: its resident memory as the system counts it (/proc/self/statm on Linux,
// about 10 microseconds: the kernel keeps the count, nothing walks the heap). Free blocks the C runtime
// keeps count too until memReturnFreed gives them back. Under AddressSanitizer, whose blocks carry red
// zones, shadow and a quarantine, the bytes its allocator has handed out instead. -1 where the system
// does not say.
int64_t memProcessBytes();

// Like memAlloc, but the block is recorded with file and line (compared by pointer) until memFreeTracked.
// Costs a 40-byte header and a lock per block.
void* memAllocTracked(uint64_t size, const char* file, int line);
// Frees a block from memAllocTracked; null is ignored.
void memFreeTracked(void* memory);
// Prints the live tracked blocks grouped by file and line: count, total bytes and location, one row per
// location, the location with the newest live block first.
void memReport();
