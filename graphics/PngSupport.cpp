/*
 * Callbacks for libpng that route its memory and its fatal errors into the program's own
 * functions.
 */
#include "graphics/PngSupport.h"

#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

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
    printText(TString("PNG error: ") + message + "\n");
    // libpng requires that its error handler never returns.
    png_longjmp(png, 1);
}
