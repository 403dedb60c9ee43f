/*
 * Compresses RGB rows into a JPEG stream through the library, with a destination manager that
 * gathers the output in one buffer and passes it on to a TOutputStream. open allocates the state,
 * installs the error handler and has prepare set up the compressor; write then runs encodeRows,
 * during which the library calls the three destination functions. prepare and encodeRows each set
 * their own jump target, so that a library error comes back as false. close destroys the
 * compressor before it frees the state that holds it.
 */
#include "graphics/TJpegWriter.h"

#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"
#include "graphics/private/JpegError.h"

#include <climits>
#include <cstring>

namespace {

constexpr size_t destinationBufferSize = 8192;

struct JpegDestination
{
    jpeg_destination_mgr pub;  // first, so the library's pointer to it is a pointer to the whole record
    TOutputStream* out;
    JOCTET* buffer;  // from the library's per-image pool
    bool failed;     // no buffer could be had: nothing is written
};

// Called by jpeg_start_compress. The buffer belongs to the image pool, which the library empties
// when the image is finished or aborted, so it is requested anew here and not freed by this code.
void jpegInitDestination(j_compress_ptr info)
{
    JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, destinationBufferSize));
    destination->failed = destination->buffer == nullptr;
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = destination->failed ? 0 : destinationBufferSize;
}

// Called when the buffer is full. All 8192 bytes are written without a look at free_in_buffer,
// which the library need not have brought up to date at this point.
boolean jpegEmptyOutputBuffer(j_compress_ptr info)
{
    JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
    if (destination->failed)
        return TRUE;
    // A refused write ends the image as an error, so that a truncated file is never reported as written.
    if (!destination->out->writeData(destination->buffer, destinationBufferSize))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = destinationBufferSize;
    return TRUE;
}

void jpegTermDestination(j_compress_ptr info)
{
    JpegDestination* destination = reinterpret_cast<JpegDestination*>(info->dest);
    if (destination->failed)
        return;
    // Only the used part of the last block goes out: with 8000 bytes free, 8192 - 8000 = 192 are
    // written.
    const size_t count = destinationBufferSize - destination->pub.free_in_buffer;
    if (count > 0 && !destination->out->writeData(destination->buffer, count))
        ERREXIT(info, JERR_FILE_WRITE);
}

} // namespace

struct TJpegWriterState
{
    JpegErrorManager errors;
    jpeg_compress_struct info;
    JpegDestination destination;
    bool created;  // info holds a compressor that must be destroyed
    bool opened;   // the settings are made: write may run
    bool written;  // write ran: a writer encodes once per open
};

namespace {

bool prepare(TJpegWriterState* state, TOutputStream* out, int width, int height, int quality)
{
    // The jump target must lie in a function that is still running, so encodeRows sets its own.
    // created stays false if the compressor's creation itself fails, and close then skips the
    // destroy call.
    if (setjmp(state->errors.returnPoint))
        return false;
    // This clears the structure except for its error handler, so open installs info.err before it
    // and the destination is attached after it.
    jpeg_create_compress(&state->info);
    state->created = true;
    state->destination.out = out;
    state->destination.pub.init_destination = jpegInitDestination;
    state->destination.pub.empty_output_buffer = jpegEmptyOutputBuffer;
    state->destination.pub.term_destination = jpegTermDestination;
    state->info.dest = &state->destination.pub;
    state->info.input_components = 3;
    // jpeg_set_defaults derives its settings from the input colour space, which must therefore be
    // set first.
    state->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state->info);
    jpeg_set_quality(&state->info, 85, TRUE);
    state->info.image_width = JDIMENSION(width);
    state->info.image_height = JDIMENSION(height);
    jpeg_set_quality(&state->info, quality, TRUE);
    return true;
}

bool encodeRows(TJpegWriterState* state, const uint8_t* rgb, bool bottomUp)
{
    // An abort drops the image's pool but keeps the compressor, which close still has to destroy.
    if (setjmp(state->errors.returnPoint)) {
        jpeg_abort_compress(&state->info);
        return false;
    }
    jpeg_compress_struct& info = state->info;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(info.image_width) * 3;
    while (info.next_scanline < info.image_height) {
        const JDIMENSION line = info.next_scanline;
        const JDIMENSION row = bottomUp ? info.image_height - 1 - line : line;
        // The library takes rows as writable pointers but only reads them.
        JSAMPROW source = const_cast<uint8_t*>(rgb) + row * stride;
        jpeg_write_scanlines(&info, &source, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

TJpegWriter::~TJpegWriter()
{
    close();
}

bool TJpegWriter::create(TJpegWriter& out, TOutputStream& stream, int width, int height, int quality)
{
    out.close();
    return out.open(stream, width, height, quality);
}

void TJpegWriter::close()
{
    if (!mState)
        return;
    if (mState->created)
        jpeg_destroy_compress(&mState->info);
    memFree(mState);
    mState = nullptr;
}

bool TJpegWriter::open(TOutputStream& out, int width, int height, int quality)
{
    close();
    // The product is formed in 64 bits, where even two maximal ints times 3 fit. 20000 x 20000 x 3
    // is 1.2 billion and passes; 30000 x 30000 x 3 is 2.7 billion and is refused.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 3 > uint64_t(INT_MAX)) {
        printText("JPEG error: cannot write an image of " + TString() + width + " x " + height + " pixels\n");
        return false;
    }
    void* memory = memAlloc(sizeof(TJpegWriterState));
    if (!memory)
        return false;
    // Zeroed flags let close and write work on a state whose preparation stopped halfway.
    std::memset(memory, 0, sizeof(TJpegWriterState));
    mState = static_cast<TJpegWriterState*>(memory);
    mState->info.err = installJpegErrorExit(mState->errors);
    mState->opened = prepare(mState, &out, width, height, quality);
    return mState->opened;
}

bool TJpegWriter::write(const uint8_t* rgb, bool bottomUp)
{
    if (!mState || !mState->opened || mState->written)
        return false;
    // Set before encoding, so a failed attempt also uses up this open.
    mState->written = true;
    return encodeRows(mState, rgb, bottomUp) && !mState->destination.out->error();
}
