#include "core/streams/ZlibMemory.h"

#include "core/memory/Memory.h"

#include <cstdint>

void* zlibAlloc(void* /*opaque*/, unsigned int items, unsigned int size)
{
    // Both factors are 32-bit, so the product always fits in 64 bits.
    return memAlloc(static_cast<uint64_t>(items) * size);
}

void zlibFree(void* /*opaque*/, void* memory)
{
    memFree(memory);
}
