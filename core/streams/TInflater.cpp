#include "core/streams/TInflater.h"

#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/streams/ZlibMemory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

const int pieceSize = 8192;
// Larger than a piece: zlib copies every call's output into its 32 KiB window as well, and with a bigger
// output area most of that copying is skipped. Measured: decoding a scene through the compressed input
// stream costs about 1.2 times a one-shot inflate with an 8 KiB area, 1.05 times with this one.
const unsigned outputAreaSize = 65536;
// 15-bit window; +32 lets zlib recognise a zlib or a gzip header by itself.
const int windowBitsAnyHeader = 15 + 32;

}

struct TInflater::Stream : z_stream
{
};

TInflater::TInflater()
{
    mStream = static_cast<Stream*>(memAlloc(sizeof(Stream)));
    if (!mStream)
        return;
    std::memset(static_cast<z_stream*>(mStream), 0, sizeof(z_stream));
    mStream->zalloc = zlibAlloc;
    mStream->zfree = zlibFree;
    mStream->opaque = nullptr;
    if (inflateInit2(mStream, windowBitsAnyHeader) != Z_OK) {
        memFree(mStream);
        mStream = nullptr;
    }
}

TInflater::~TInflater()
{
    if (!mStream)
        return;
    inflateEnd(mStream);
    memFree(mStream);
}

bool TInflater::inflate(TInputStream& source, TOutputStream& target, int64_t size)
{
    if (!mStream)
        return false;
    uint8_t input[pieceSize];
    uint8_t output[outputAreaSize];
    while (size > 0) {
        const int n = static_cast<int>(std::min<int64_t>(size, pieceSize));
        if (!source.readData(input, n))
            return false;
        size -= n;
        if (mFinished)
            continue;
        mStream->next_in = input;
        mStream->avail_in = n;
        // Also goes on while the output area came back full: zlib may still hold decoded bytes after it
        // has taken the last input byte.
        do {
            mStream->next_out = output;
            mStream->avail_out = outputAreaSize;
            // Not Z_BLOCK: that stops at each block's end without looking at the bits of the next block
            // header that have already arrived, so a damaged header in the last bits would pass unseen.
            const int result = ::inflate(mStream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;
            const unsigned produced = outputAreaSize - mStream->avail_out;
            if (produced > 0 && !target.writeData(output, produced))
                return false;
            // A finished stream (made by other tools; the system's own data never ends) delivered all of
            // its bytes: success, and whatever follows it is dropped.
            if (result == Z_STREAM_END) {
                mFinished = true;
                break;
            }
            // Z_BUF_ERROR: no progress possible, that is, the piece is used up and nothing is pending.
            if (result == Z_BUF_ERROR)
                break;
        } while (mStream->avail_in > 0 || mStream->avail_out == 0);
    }
    return true;
}

void TInflater::reset()
{
    if (mStream)
        inflateReset(mStream);
    mFinished = false;
}
