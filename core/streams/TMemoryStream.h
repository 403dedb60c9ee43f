// core/streams/TMemoryStream.h
// A byte stream over memory that can be read and written, so it can be handed to a reader or a writer.
// Loaders copy a whole file into one and parse from memory. The first 256 bytes live inside the object;
// beyond that the storage grows to 2 * (write position + count) + 32 bytes, so that appending n bytes costs
// amortised O(n). Storage never shrinks.
// Sizes are 64-bit throughout; a write whose growth cannot be computed or allocated fails and changes
// nothing. A read of more bytes than remain fails and changes nothing.
// Threads: one user at a time.
#pragma once
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"

#include <cstdint>

class TMemoryStream : public TInputStream, public TOutputStream
{
public:
    TMemoryStream();
    ~TMemoryStream() override;
    // The storage may be the object's own inline buffer, so a copy is made only by assignment.
    TMemoryStream(const TMemoryStream&) = delete;
    // Clears this stream, then writes other's stored bytes (it stays empty when memory runs out).
    // Assigning a stream to itself changes nothing.
    TMemoryStream& operator=(const TMemoryStream& other);

    // Empties the stream and zeroes both byte counters; the storage stays.
    void clear();
    uint8_t* data() { return mData; }
    const uint8_t* data() const { return mData; }
    uint64_t size() const { return mSize; }
    uint64_t capacity() const { return mCapacity; }

    // Any value is accepted; a position past the size makes every later read fail.
    void setReadPosition(uint64_t position) { mReadPosition = position; }
    uint64_t readPosition() const { return mReadPosition; }
    // Later writes go here; bytes between the old size and this position are undefined.
    void setWritePosition(uint64_t position) { mWritePosition = position; }
    uint64_t writePosition() const { return mWritePosition; }

    // True when the read position is at the size.
    bool eof() override;
    bool read(void* buffer, uint64_t size) override;
    uint64_t readAvailable(void* buffer, uint64_t size) override;
    bool write(const void* data, uint64_t count) override;

    // Drops the stored bytes before the read position and returns how many; positions move down with them.
    uint64_t compact();
    // Sets size and write position to n, growing the storage to exactly n when needed (new bytes are
    // undefined). False, and nothing changes, when memory runs out.
    bool resize(uint64_t n);
    // Grows the storage to exactly n bytes when it is smaller, keeping the stored bytes, so that a writer
    // that knows how much comes writes it without growing by copies. False, and nothing changes, when
    // memory runs out.
    bool reserve(uint64_t n);
    // Takes block (from memAlloc or memAllocInternal, capacity bytes, its first size bytes written) as the
    // storage, in place of a copy of a text built elsewhere: size and write position become size, and
    // the bytes count as written. Only an empty stream without waiting buffered bytes takes it; false,
    // and the block stays the caller's, otherwise.
    bool adopt(uint8_t* block, uint64_t size, uint64_t capacity);

private:
    // Replaces the storage by one of capacity bytes holding the stored bytes.
    bool reallocate(uint64_t capacity);

    static constexpr uint64_t inlineSize = 256;

    uint8_t* mData;
    uint64_t mCapacity = inlineSize;
    uint64_t mReadPosition = 0;
    uint64_t mWritePosition = 0;
    uint64_t mSize = 0;
    uint8_t mInline[inlineSize];
};
