/*
 * Decodes PNG data from a stream into packed rows through the library. open checks the signature,
 * creates the library's two structures and has readHeader choose the transformations; read then
 * builds a table of row pointers and decodes the image into the caller's buffer. The dimensions,
 * depth and channel count kept in the state describe the output and not the file, and both the
 * getters and the row stride depend on them. Library errors jump back to the setjmp of the helper
 * that is running, which returns false.
 */
#include "graphics/TPngReader.h"

#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "graphics/private/ImageError.h"
#include "graphics/private/PngSupport.h"

#include <climits>
#include <cstring>

struct TPngReaderState
{
    png_structp png;
    png_infop info;
    int width, height;
    bool hasAlpha;
    bool ok;    // the header was read: read may run
    bool done;  // read ran: a reader reads once per open
    int bitDepth, channels;  // after the transformations
};

namespace {

// The library ignores no short read by itself and this callback returns nothing, so png_error,
// which does not return, is the way to stop the decoding.
void pngReadCallback(png_structp png, png_bytep data, size_t length)
{
    TInputStream* in = static_cast<TInputStream*>(png_get_io_ptr(png));
    // The library would otherwise parse whatever the buffer held before.
    if (!in->readData(data, length))
        png_error(png, "the image data ends early");
}

// Reads the header chunks and requests the transformations; the library's errors come back here as false.
bool readHeader(TPngReaderState* state, TInputStream* in, bool expandToRgba)
{
    png_structp png = state->png;
    png_infop info = state->info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, in, pngReadCallback);
    // open has already taken the eight signature bytes from the stream; without this the library
    // would look for them in the data that follows.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // The file's own channel count, before any transformation. Grey with alpha has 2 and a palette
    // image 1, so neither meets the channels == 4 test for stripping alpha below.
    const int channels = png_get_channels(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    // Opaque at either depth: 8-bit samples take the low byte.
    if (channels < 4 && expandToRgba)
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    if (channels == 4 && !expandToRgba)
        png_set_strip_alpha(png);
    // 16-bit samples stay 16-bit (heightmaps need the depth); a caller that wants 8 bits narrows them.
    png_read_update_info(png, info);

    state->width = int(png_get_image_width(png, info));
    state->height = int(png_get_image_height(png, info));
    state->bitDepth = png_get_bit_depth(png, info);
    state->channels = png_get_channels(png, info);
    // The filler raises the channel count to 4 but leaves the colour type at RGB, so an added
    // opaque channel does not count as alpha.
    state->hasAlpha = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
    // 20000 x 20000 RGBA pixels take 1.6 billion bytes at 8 bits and pass; at 16 bits they take
    // 3.2 billion and are refused.
    const uint64_t bytes = uint64_t(png_get_image_width(png, info)) * png_get_image_height(png, info) *
                           uint64_t(state->channels) * uint64_t(state->bitDepth) / 8;
    if (bytes > uint64_t(INT_MAX)) {
        printImageError("PNG", static_cast<const TString*>(png_get_error_ptr(png)), "the image is too large");
        return false;
    }
    return true;
}

bool readRows(png_structp png, png_bytepp rows)
{
    // The target set in readHeader is void once that function has returned, so it is set again
    // here. The row table belongs to the caller, which frees it whether or not the decoding jumped
    // back.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

} // namespace

TPngReader::~TPngReader()
{
    close();
}

bool TPngReader::create(TPngReader& out, TInputStream& in, int size, bool expandToRgba, const TString& name)
{
    out.close();
    return out.open(in, size, expandToRgba, name);
}

void TPngReader::close()
{
    if (!mState)
        return;
    // The structures go before the state, which holds the pointers to them. info is null when only
    // the first of the two could be created.
    if (mState->png)
        png_destroy_read_struct(&mState->png, mState->info ? &mState->info : nullptr, nullptr);
    memFree(mState);
    mState = nullptr;
}

bool TPngReader::open(TInputStream& in, int /*size*/, bool expandToRgba, const TString& name)
{
    close();
    mName = name;
    void* memory = memAlloc(sizeof(TPngReaderState));
    if (!memory) {
        printImageError("PNG", &mName, "out of memory");
        return false;
    }
    // Null pointers and false flags let close and the getters handle a state left behind by any
    // early return below.
    std::memset(memory, 0, sizeof(TPngReaderState));
    mState = static_cast<TPngReaderState*>(memory);

    png_byte signature[8];
    if (!in.readData(signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        printImageError("PNG", &mName, "not a PNG image");
        return false;
    }
    mState->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &mName, pngErrorExit, nullptr, nullptr,
                                           pngAlloc, pngFree);
    mState->info = mState->png ? png_create_info_struct(mState->png) : nullptr;
    if (!mState->info) {
        printImageError("PNG", &mName, "out of memory");
        return false;
    }
    mState->ok = readHeader(mState, &in, expandToRgba);
    return mState->ok;
}

bool TPngReader::read(uint8_t* pixels, bool bottomUp)
{
    if (!mState || !mState->ok || mState->done)
        return false;
    // Set before the allocation, so a failed attempt also uses up this open.
    mState->done = true;
    const int height = mState->height;
    png_bytepp rows = static_cast<png_bytepp>(memAlloc(uint64_t(height) * sizeof(png_bytep)));
    if (!rows) {
        printImageError("PNG", &mName, "out of memory");
        return false;
    }
    const size_t stride = size_t(mState->width) * size_t(mState->channels) * size_t(mState->bitDepth) / 8;
    // The table covers the whole image because interlaced files fill the rows in several passes.
    // With 3 rows and bottomUp, the file's first row goes to offset 2 * stride; 10 RGBA pixels at
    // 16 bits make a stride of 10 * 4 * 16 / 8 = 80 bytes.
    for (int i = 0; i < height; i++)
        rows[i] = pixels + size_t(bottomUp ? height - 1 - i : i) * stride;
    const bool read = readRows(mState->png, rows);
    memFree(rows);
    return read;
}

int TPngReader::getWidth() const
{
    return mState && mState->ok ? mState->width : 0;
}

int TPngReader::getHeight() const
{
    return mState && mState->ok ? mState->height : 0;
}

int TPngReader::getBitDepth() const
{
    return mState && mState->ok ? mState->bitDepth : 0;
}

int TPngReader::getChannels() const
{
    return mState && mState->ok ? mState->channels : 0;
}

bool TPngReader::hasAlpha() const
{
    return mState && mState->ok && mState->hasAlpha;
}
