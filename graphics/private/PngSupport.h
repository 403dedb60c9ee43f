// graphics/private/PngSupport.h
// What the PNG reader and writer share: the library's memory comes from memAlloc and memFree, and a library
// error prints its message (naming the data when the error pointer is a TString, see ImageError.h) and
// jumps back to the operation that set the return point (png_jmpbuf), which
// then answers false, so that corrupt data or a failed write never ends the process. Warnings keep the
// library's own output. Internal to graphics/.
// Frames that a jump skips hold no C++ objects with destructors: every setjmp sits in a small function of
// plain C types.
#pragma once
#include <png.h>

png_voidp pngAlloc(png_structp png, png_alloc_size_t size);
void pngFree(png_structp png, png_voidp memory);
// Prints the library's message as an image error, named by the TString at png_get_error_ptr (may be
// null), then jumps to the return point.
[[noreturn]] void pngErrorExit(png_structp png, png_const_charp message);
