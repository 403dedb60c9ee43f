// core/streams/TInflater.h
// Owner of one zlib inflate stream that decompresses a run of bytes from one stream into another. Accepts
// a zlib or a gzip header (recognised by itself), and both the system's never-finished data and finished
// streams. The compressed input stream uses it; so do the image and model loaders directly.
// Cost: compressed pieces of 8192 bytes decoded into a 64 KiB output area, both on the stack.
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TInputStream;
class TOutputStream;

class TInflater
{
public:
    TInflater();
    ~TInflater();
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Takes size compressed bytes from source and writes what they decode to into target. True when all
    // of them were taken and decoded; reaching the end of a finished stream is success, and the bytes of
    // this call after that end are read and dropped. False when source runs short, the data is damaged
    // (every later call fails too) or target refuses a write; what was decoded before stays written.
    bool inflate(TInputStream& source, TOutputStream& target, int64_t size);
    // Starts a new stream, as after construction.
    void reset();

private:
    struct Stream;                  // zlib's stream record, defined where zlib is included
    Stream* mStream = nullptr;      // null when memory ran out or zlib refused to start: every inflate fails
    bool mFinished = false;         // the stream reached its end: later input is dropped
};
