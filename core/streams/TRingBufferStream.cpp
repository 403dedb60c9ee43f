/*
 * Queues bytes in circular storage, where a read or a write takes at most two copies, the second
 * one at the front of the storage. The stored count, not the positions, decides whether a request
 * fits, since equal positions can mean an empty or a full queue. Growing straightens the queue so
 * that it starts at offset 0.
 */
#include "core/streams/TRingBufferStream.h"

#include "core/memory/Memory.h"

#include <algorithm>
#include <cstring>

// The capacity is derived from mBuffer, so mBuffer must stay declared before mCapacity.
TRingBufferStream::TRingBufferStream(uint64_t capacity)
    : TInputStream(1), TOutputStream(1), mBuffer(static_cast<uint8_t*>(memAlloc(capacity))),
      mCapacity(mBuffer != nullptr ? capacity : 0)
{
}

TRingBufferStream::~TRingBufferStream()
{
    memFree(mBuffer);
}

bool TRingBufferStream::hasData()
{
    return mStored > 0;
}

void TRingBufferStream::clear()
{
    mReadPosition = 0;
    mWritePosition = 0;
    mStored = 0;
    TInputStream::resetByteCount();
    TOutputStream::resetByteCount();
}

bool TRingBufferStream::read(void* buffer, uint64_t size)
{
    if (size > mStored)
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // With capacity 256 and read position 250, 10 bytes come as 6 from the end and 4 from the
    // front.
    const uint64_t first = std::min(size, mCapacity - mReadPosition);
    if (first > 0)
        std::memcpy(out, mBuffer + mReadPosition, first);
    if (size > first)
        std::memcpy(out + first, mBuffer, size - first);
    mReadPosition += size;
    // One subtraction is enough, as size never exceeds the capacity: 260 becomes 4.
    if (mReadPosition >= mCapacity)
        mReadPosition -= mCapacity;
    mStored -= size;
    return true;
}

bool TRingBufferStream::write(const void* data, uint64_t size)
{
    // 64-bit and checked: size may come from outside data.
    if (size > UINT64_MAX - mStored)
        return false;
    const uint64_t needed = mStored + size;
    if (needed > mCapacity) {
        if (needed > (UINT64_MAX - 32) / 2)
            return false;
        // 250 stored bytes plus 10 new ones need 260, so 256 grows to 552.
        const uint64_t capacity = 2 * needed + 32;
        uint8_t* storage = static_cast<uint8_t*>(memAlloc(capacity));
        if (storage == nullptr)
            return false;
        const uint64_t first = std::min(mStored, mCapacity - mReadPosition);
        if (first > 0)
            std::memcpy(storage, mBuffer + mReadPosition, first);
        if (mStored > first)
            std::memcpy(storage + first, mBuffer, mStored - first);
        memFree(mBuffer);
        mBuffer = storage;
        mCapacity = capacity;
        mReadPosition = 0;
        // Lies inside the new storage, which is larger than the queue.
        mWritePosition = mStored;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint64_t first = std::min(size, mCapacity - mWritePosition);
    if (first > 0)
        std::memcpy(mBuffer + mWritePosition, in, first);
    if (size > first)
        std::memcpy(mBuffer, in + first, size - first);
    mWritePosition += size;
    if (mWritePosition >= mCapacity)
        mWritePosition -= mCapacity;
    mStored += size;
    return true;
}
