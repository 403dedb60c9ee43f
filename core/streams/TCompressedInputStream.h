// core/streams/TCompressedInputStream.h
// Input stream that decompresses a known number of compressed bytes (zlib or gzip wrapped) taken from
// another stream, so that loaders read compressed data with the ordinary typed readers. Decoding runs only
// as far as the reader asks; decoded bytes wait in a ring buffer that grows to the largest demand.
// Threads: one user at a time. The source is not owned and must outlive the stream.
#pragma once
#include "core/streams/TInflater.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TRingBufferStream.h"

#include <cstdint>

class TCompressedInputStream : public TInputStream
{
public:
    // A negative compressedSize (a size that could not be measured) counts as 0.
    TCompressedInputStream(TInputStream* source, int64_t compressedSize);

    // True when no decoded byte is left and none can come: the compressed bytes are used up, or the
    // rest decodes to nothing (the end of the data, a finished stream's checksum), or the data is damaged.
    bool eof() override;
    // True when size decoded bytes were delivered. Fails once the compressed bytes are used up before
    // size bytes decode; the bytes decoded so far stay queued for a smaller read. Damaged data (zlib finds
    // an error or a check-value mismatch, or the source runs short) makes this and every later read fail
    // and sets the error flag.
    bool read(void* buffer, uint64_t size) override;

private:
    // Decodes the next piece of at most 8192 compressed bytes into the ring; false when none are left
    // or the piece is damaged.
    bool decodeNextPiece();

    TInflater mInflater;
    TInputStream* mSource;
    TRingBufferStream mDecoded;
    uint64_t mRemaining;   // compressed bytes still to be taken from the source
    bool mDamaged = false;  // a piece failed to decode: nothing more is delivered
};
