// graphics/PngSupport.h
// What the PNG reader and writer share: the library's memory comes from memAlloc and memFree, and a library
// error prints its message and jumps back to the operation that set the return point (png_jmpbuf), which
// then answers false, so that corrupt data or a failed write never ends the process. Warnings keep the
// library's own output. Internal to graphics/.
// Frames that a jump skips hold no C++ objects with destructors: every setjmp sits in a small function of
// plain C types.
#pragma once
#include <png.h>

png_voidp pngAlloc(png_structp png, png_alloc_size_t size);
void pngFree(png_structp png, png_voidp memory);
// Prints "PNG error: " and the library's message, then jumps to the return point.
[[noreturn]] void pngErrorExit(png_structp png, png_const_charp message);
