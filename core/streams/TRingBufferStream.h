// core/streams/TRingBufferStream.h
// First-in first-out byte queue between a producer and a consumer (the compressed streams, audio
// streaming). The queued bytes run from the read position to the end of the storage and go on at the
// front. A write that does not fit grows the storage to 2 * (stored + size) + 32 bytes with the queue
// moved to the front; the storage never shrinks.
// eof is always false: readers ask available() or hasData() instead.
// Threads: one user at a time unless the owner guards it.
#pragma once
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"

#include <cstdint>

class TRingBufferStream : public TInputStream, public TOutputStream
{
public:
    // Storage of capacity bytes (every ring of the system starts with 256); without memory it starts
    // with none and grows at the first write.
    explicit TRingBufferStream(uint64_t capacity = 256);
    ~TRingBufferStream() override;

    uint64_t available() const { return mStored; }
    uint64_t capacity() const { return mCapacity; }
    // True while at least one byte is queued.
    virtual bool hasData();
    // Empties the queue and zeroes both byte counters; the storage stays.
    void clear();

    // False, and the queue stays as it was, when fewer than size bytes are queued.
    bool read(void* buffer, uint64_t size) override;
    // False, and nothing changes, when the grown storage cannot be had.
    bool write(const void* data, uint64_t size) override;

private:
    uint8_t* mBuffer;
    uint64_t mCapacity;
    uint64_t mReadPosition = 0;
    uint64_t mWritePosition = 0;
    uint64_t mStored = 0;
};
