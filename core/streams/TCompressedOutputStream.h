// core/streams/TCompressedOutputStream.h
// Output stream that compresses everything written to it into another stream: a zlib header, then deflate
// data with a sync flush after every piece of at most 8192 bytes, never finished (no final block, no
// checksum); TCompressedInputStream reads it back. Written bytes wait in a ring buffer and are compressed
// once more than 8192 of them are pending.
// Writers call flushPending before the stream goes and check it: the destructor compresses what is still
// pending but cannot report a failure. Threads: one user at a time. The target is not owned, must outlive
// the stream and must not be closed before it.
#pragma once
#include "core/streams/TDeflater.h"
#include "core/streams/TOutputStream.h"
#include "core/streams/TRingBufferStream.h"

#include <cstdint>

class TCompressedOutputStream : public TOutputStream
{
public:
    // Levels below 2 compress at level 1, above 9 at level 9.
    TCompressedOutputStream(TOutputStream* target, int level);
    ~TCompressedOutputStream() override;

    // False once compressing or the target has failed (the typed writers then set the error flag); every
    // later write fails too, since the compressed data is broken from that point on.
    bool write(const void* data, uint64_t size) override;
    // Compresses everything pending into the target. False when that or an earlier compression failed.
    bool flushPending();

private:
    TDeflater mDeflater;
    TOutputStream* mTarget;
    TRingBufferStream mPending;
    bool mFailed = false;
};
