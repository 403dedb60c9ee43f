/*
 * Memory and error callbacks in the signatures libpng expects.
 */
#include "graphics/private/PngSupport.h"

#include "core/memory/Memory.h"
#include "graphics/private/ImageError.h"

png_voidp pngAlloc(png_structp, png_alloc_size_t size)
{
    return memAlloc(size);
}

void pngFree(png_structp, png_voidp memory)
{
    memFree(memory);
}

void pngErrorExit(png_structp png, png_const_charp message)
{
    // The cast is unchecked: the registered error pointer must be a TString or null.
    printImageError("PNG", static_cast<const TString*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}
