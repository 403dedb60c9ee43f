// core/streams/TDeflater.h
// Owner of one zlib deflate stream that compresses a run of bytes from one stream into another. Without
// gzip every call ends with a sync flush (an empty stored block, 00 00 FF FF) after each piece of at most
// 8192 bytes and the stream is never finished: no final block, no checksum. With gzip each call finishes
// the stream. The compressed output stream uses it; so does the image writer directly.
// Cost: a 16 KiB scratch area on the stack per call. Threads: one user at a time.
#pragma once
#include <cstdint>

class TInputStream;
class TOutputStream;

class TDeflater
{
public:
    TDeflater(int level, int dataType, bool gzip);
    ~TDeflater();
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Releases a previous stream and starts a new one. Levels below 2 compress at level 1, so neither
    // zlib's stored level 0 nor its default -1 is ever used; levels above 9 compress at level 9. dataType
    // is handed to zlib as its data-type hint (callers pass 0). False when zlib cannot start: compress
    // then fails.
    bool init(int level, int dataType, bool gzip);
    // Reads size bytes from input and writes them compressed into target. False when input runs short,
    // zlib fails, target refuses a write, or a gzip stream was already finished; the stream is then of no
    // further use.
    bool compress(TInputStream& input, TOutputStream& target, int64_t size);
    // Starts the same stream anew (same level and wrapper).
    void reset();
    // Releases the stream; compress fails until the next init.
    void end();

private:
    struct State;
    State* mState = nullptr;  // the zlib stream record and the finished flag, from memAlloc
    bool mGzip = false;
};
