#include "graphics/TJpegReader.h"

#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "graphics/private/ImageError.h"
#include "graphics/private/JpegError.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int sourceBufferSize = 8192;

struct JpegSource
{
    jpeg_source_mgr pub;  // first, so the library's pointer to it is a pointer to the whole record
    TInputStream* in;
    int consumed;   // bytes taken from the stream so far
    int size;       // bytes the image may take from the stream
    bool exhausted; // the data ran out: only end markers follow
    JOCTET buffer[sourceBufferSize];
};

void jpegInitSource(j_decompress_ptr info)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    source->consumed = 0;
    source->exhausted = false;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = 0;
}

boolean jpegFillInputBuffer(j_decompress_ptr info)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    const int left = source->size - source->consumed;
    const int wanted = left < sourceBufferSize ? left : sourceBufferSize;
    // The size is an upper bound: the data may end before it, and what the last read got still counts.
    const int n = source->exhausted || wanted <= 0 ? 0 : int(source->in->readUpTo(source->buffer, uint64_t(wanted)));
    if (n > 0) {
        source->consumed += n;
        source->pub.next_input_byte = source->buffer;
        source->pub.bytes_in_buffer = size_t(n);
        return TRUE;
    }
    // Handing the decoder no bytes would let it read before the buffer. An end-of-image marker instead
    // lets it stop cleanly, as the library's own sources do; read then reports the image as cut short.
    source->exhausted = true;
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
}

void jpegSkipInputData(j_decompress_ptr info, long count)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0)
        return;
    while (count > long(source->pub.bytes_in_buffer)) {
        count -= long(source->pub.bytes_in_buffer);
        jpegFillInputBuffer(info);
        // Nothing is left to skip over: the end marker stays for the decoder.
        if (source->exhausted)
            return;
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= size_t(count);
}

void jpegTermSource(j_decompress_ptr)
{
}

} // namespace

struct TJpegReaderState
{
    JpegErrorManager errors;
    jpeg_decompress_struct info;
    JpegSource source;
    bool created;  // info holds a decompressor that must be destroyed
    bool opened;   // the header was read and decoding started
    bool decoded;  // read ran: a reader decodes once per open
};

namespace {

// Reads the header and starts decoding; the library's errors come back here as false.
bool startDecoding(TJpegReaderState* state, TInputStream* in, int size, bool keepExif)
{
    if (setjmp(state->errors.returnPoint))
        return false;
    jpeg_create_decompress(&state->info);
    state->created = true;
    state->source.in = in;
    state->source.size = size;
    state->source.pub.init_source = jpegInitSource;
    state->source.pub.fill_input_buffer = jpegFillInputBuffer;
    state->source.pub.skip_input_data = jpegSkipInputData;
    state->source.pub.resync_to_restart = jpeg_resync_to_restart;
    state->source.pub.term_source = jpegTermSource;
    state->info.src = &state->source.pub;
    if (keepExif)
        jpeg_save_markers(&state->info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK) {
        printImageError("JPEG", state->errors.name, "the data holds no image");
        return false;
    }
    // Callers allocate int-sized buffers.
    if (uint64_t(state->info.image_width) * state->info.image_height * 3 > uint64_t(INT_MAX)) {
        printImageError("JPEG", state->errors.name, "the image is too large");
        return false;
    }
    state->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&state->info);
    if (state->info.output_components != 3) {
        printImageError("JPEG", state->errors.name, "the image cannot be converted to RGB");
        return false;
    }
    return true;
}

bool decodeRows(TJpegReaderState* state, uint8_t* rgb, bool bottomUp)
{
    if (setjmp(state->errors.returnPoint))
        return false;
    jpeg_decompress_struct& info = state->info;
    const size_t stride = size_t(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION line = info.output_scanline;
        const JDIMENSION row = bottomUp ? info.output_height - 1 - line : line;
        JSAMPROW target = rgb + row * stride;
        // The source never suspends, so a row always comes; this guards the loop all the same.
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            printImageError("JPEG", state->errors.name, "the decoder gave no row");
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    if (state->source.exhausted) {
        printImageError("JPEG", state->errors.name, "the image data ends early");
        return false;
    }
    return true;
}

} // namespace

TJpegReader::~TJpegReader()
{
    close();
}

bool TJpegReader::create(TJpegReader& out, TInputStream& in, int size, bool keepExif, const TString& name)
{
    out.close();
    return out.open(in, size, keepExif, name);
}

void TJpegReader::close()
{
    if (!mState)
        return;
    if (mState->created)
        jpeg_destroy_decompress(&mState->info);
    memFree(mState);
    mState = nullptr;
}

bool TJpegReader::open(TInputStream& in, int size, bool keepExif, const TString& name)
{
    close();
    mName = name;
    void* memory = memAlloc(sizeof(TJpegReaderState));
    if (!memory) {
        printImageError("JPEG", &mName, "out of memory");
        return false;
    }
    std::memset(memory, 0, sizeof(TJpegReaderState));
    mState = static_cast<TJpegReaderState*>(memory);
    mState->info.err = installJpegErrorExit(mState->errors);
    mState->errors.name = &mName;
    mState->opened = startDecoding(mState, &in, size, keepExif);
    return mState->opened;
}

int TJpegReader::getWidth() const
{
    return mState && mState->opened ? int(mState->info.output_width) : 0;
}

int TJpegReader::getHeight() const
{
    return mState && mState->opened ? int(mState->info.output_height) : 0;
}

bool TJpegReader::read(uint8_t* rgb, bool bottomUp)
{
    if (!mState || !mState->opened || mState->decoded)
        return false;
    mState->decoded = true;
    return decodeRows(mState, rgb, bottomUp);
}

bool TJpegReader::copyExif(TOutputStream& out) const
{
    if (!mState || !mState->created)
        return false;
    for (jpeg_saved_marker_ptr marker = mState->info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 && std::memcmp(marker->data, "Exif", 4) == 0)
            return out.writeData(marker->data, marker->data_length);
    }
    return false;
}
