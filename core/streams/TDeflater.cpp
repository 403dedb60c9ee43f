#include "core/streams/TDeflater.h"

#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/streams/ZlibMemory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const int pieceSize = 8192;
const int windowBitsZlib = 15;
const int windowBitsGzip = 15 + 16;
const int memoryLevel = 8;

}

struct TDeflater::State
{
    z_stream stream;
    bool finished;
};

TDeflater::TDeflater(int level, int dataType, bool gzip)
{
    init(level, dataType, gzip);
}

TDeflater::~TDeflater()
{
    end();
}

bool TDeflater::init(int level, int dataType, bool gzip)
{
    end();
    mGzip = gzip;
    void* block = memAlloc(sizeof(State));
    if (!block)
        return false;
    mState = new (block) State;
    std::memset(&mState->stream, 0, sizeof(z_stream));
    mState->stream.zalloc = zlibAlloc;
    mState->stream.zfree = zlibFree;
    mState->stream.opaque = nullptr;
    mState->stream.data_type = dataType;
    mState->finished = false;
    level = std::clamp(level, 1, 9);
    const int windowBits = gzip ? windowBitsGzip : windowBitsZlib;
    if (deflateInit2(&mState->stream, level, Z_DEFLATED, windowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        memFree(mState);
        mState = nullptr;
        return false;
    }
    return true;
}

bool TDeflater::compress(TInputStream& input, TOutputStream& target, int64_t size)
{
    if (!mState || mState->finished)
        return false;
    z_stream& stream = mState->stream;
    uint8_t piece[pieceSize];
    uint8_t output[pieceSize];
    // A gzip call with nothing to compress still runs once: Z_FINISH then writes the header, an empty
    // final block and the trailer, a complete stream that reads back as zero bytes.
    bool first = true;
    while (size > 0 || (first && mGzip)) {
        first = false;
        const int n = static_cast<int>(std::min<int64_t>(size, pieceSize));
        if (n > 0 && !input.readData(piece, n))
            return false;
        size -= n;
        const int flush = (size == 0 && mGzip) ? Z_FINISH : Z_SYNC_FLUSH;
        stream.next_in = piece;
        stream.avail_in = n;
        // Call deflate again for as long as it fills the whole output area: when the piece is used up
        // exactly as the area fills, zlib still holds the end of the flush.
        do {
            stream.next_out = output;
            stream.avail_out = pieceSize;
            const int result = deflate(&stream, flush);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;
            const unsigned produced = pieceSize - stream.avail_out;
            if (produced > 0 && !target.writeData(output, produced))
                return false;
        } while (stream.avail_out == 0);
    }
    mState->finished = mGzip;
    return true;
}

void TDeflater::reset()
{
    if (!mState)
        return;
    deflateReset(&mState->stream);
    mState->finished = false;
}

void TDeflater::end()
{
    if (!mState)
        return;
    deflateEnd(&mState->stream);
    mState->~State();
    memFree(mState);
    mState = nullptr;
}
