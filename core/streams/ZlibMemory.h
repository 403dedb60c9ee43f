// core/streams/ZlibMemory.h
// The allocation callbacks handed to zlib, so that its state comes from memAlloc like every other block.
// Threads: any thread.
#pragma once

// memAlloc(items * size); null when the product does not fit or memory runs out (zlib reports Z_MEM_ERROR).
void* zlibAlloc(void* opaque, unsigned int items, unsigned int size);
// memFree(memory).
void zlibFree(void* opaque, void* memory);
