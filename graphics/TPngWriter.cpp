/*
 * Encodes packed 8-bit RGB or RGBA rows as a PNG image on a stream. open creates the library's
 * structures and already writes the header, so the stream receives bytes before write is called;
 * write then passes a table of row pointers to the library and ends the file. The stream callbacks
 * turn a refusal into a library error, which jumps back to the setjmp in writeHeader or writeRows
 * and comes out as false. close destroys the structures and then frees the state, and is also run
 * at the start of open.
 */
#include "graphics/TPngWriter.h"

#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"
#include "graphics/private/PngSupport.h"

#include <climits>
#include <cstring>

struct TPngWriterState
{
    png_structp png;
    png_infop info;
    TOutputStream* out;
    int width, height;
    bool alpha;
    bool opened;   // the header is written: write may run
    bool written;  // write ran: a writer writes once per open
};

namespace {

// The library expects every byte to be taken and gets no result from this function, so a refusal
// has to leave through png_error, which does not return.
void pngWriteCallback(png_structp png, png_bytep data, size_t length)
{
    TOutputStream* out = static_cast<TOutputStream*>(png_get_io_ptr(png));
    if (!out->writeData(data, length))
        png_error(png, "the stream refused the image data");
}

void pngFlushCallback(png_structp png)
{
    TOutputStream* out = static_cast<TOutputStream*>(png_get_io_ptr(png));
    if (!out->flush())
        png_error(png, "the stream refused the image data");
}

bool writeHeader(TPngWriterState* state)
{
    // Valid only while this function runs; writeRows therefore sets a target of its own before it
    // calls the library.
    if (setjmp(png_jmpbuf(state->png)))
        return false;
    png_set_write_fn(state->png, state->out, pngWriteCallback, pngFlushCallback);
    png_set_IHDR(state->png, state->info, png_uint_32(state->width), png_uint_32(state->height), 8,
                 state->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state->png, state->info);
    return true;
}

bool writeRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_image(png, rows);
    // Writes the closing chunk, without which the file is incomplete. A refusal here still makes
    // the result false.
    png_write_end(png, info);
    return true;
}

} // namespace

TPngWriter::TPngWriter() = default;

TPngWriter::~TPngWriter()
{
    close();
}

bool TPngWriter::create(TPngWriter& out, TOutputStream& stream, int width, int height, bool alpha)
{
    return out.open(stream, width, height, alpha);
}

void TPngWriter::close()
{
    if (!mState)
        return;
    // info may be null when its creation failed; the write structure must be destroyed even then.
    if (mState->png)
        png_destroy_write_struct(&mState->png, mState->info ? &mState->info : nullptr);
    memFree(mState);
    mState = nullptr;
}

bool TPngWriter::open(TOutputStream& out, int width, int height, bool alpha)
{
    close();
    // Counts four bytes per pixel even without alpha, so 25000 x 25000 is refused (2.5 billion)
    // although its RGB rows would take only 1.875 billion. In 64 bits the product of two maximal
    // ints and 4 still fits.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT_MAX)) {
        printText("PNG error: cannot write an image of " + TString() + width + " x " + height + " pixels\n");
        return false;
    }
    void* memory = memAlloc(sizeof(TPngWriterState));
    if (!memory)
        return false;
    // The null pointers and false flags are what close and write rely on when a later step fails.
    std::memset(memory, 0, sizeof(TPngWriterState));
    mState = static_cast<TPngWriterState*>(memory);
    mState->out = &out;
    mState->width = width;
    mState->height = height;
    mState->alpha = alpha;
    mState->png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngErrorExit, nullptr, nullptr,
                                            pngAlloc, pngFree);
    if (!mState->png)
        return false;
    mState->info = png_create_info_struct(mState->png);
    if (!mState->info)
        return false;
    mState->opened = writeHeader(mState);
    return mState->opened;
}

bool TPngWriter::write(const uint8_t* pixels, bool bottomUp)
{
    if (!mState || !mState->opened || mState->written)
        return false;
    // Set first, because a failed attempt may already have put part of the image on the stream and
    // cannot be repeated.
    mState->written = true;
    const int height = mState->height;
    png_bytepp rows = static_cast<png_bytepp>(memAlloc(uint64_t(height) * sizeof(png_bytep)));
    if (!rows)
        return false;
    const size_t stride = size_t(mState->width) * (mState->alpha ? 4 : 3);
    // The library takes rows as writable pointers but only reads them.
    uint8_t* first = const_cast<uint8_t*>(pixels);
    // The table lists rows from top to bottom as the file stores them. With 3 rows and bottomUp,
    // entry 0 points to the last row in memory, at 2 * stride.
    for (int i = 0; i < height; i++)
        rows[i] = first + size_t(bottomUp ? height - 1 - i : i) * stride;
    const bool written = writeRows(mState->png, mState->info, rows);
    memFree(rows);
    // The stream's own error state is checked as well, so a failure it recorded without refusing a
    // call also gives false.
    return written && !mState->out->error();
}
