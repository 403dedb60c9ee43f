/*
 * Keeps a readable and writable byte stream in one contiguous block, which starts as the array
 * inside the object and is replaced by a heap block once outgrown. Reads and writes keep separate
 * positions over the same bytes, and a write extends the size only when it ends past it. Growth
 * goes through reallocate before any position or size changes, so a failed allocation leaves the
 * stream as it was.
 */
#include "core/streams/TMemoryStream.h"

#include "core/memory/Memory.h"

#include <algorithm>
#include <cstring>

TMemoryStream::TMemoryStream() : TInputStream(1), TOutputStream(1), mData(mInline)
{
}

TMemoryStream::~TMemoryStream()
{
    // The inline array is part of the object and did not come from memAlloc, so it must never
    // reach memFree.
    if (mData != mInline)
        memFree(mData);
}

TMemoryStream& TMemoryStream::operator=(const TMemoryStream& other)
{
    // Clearing first would lose the very bytes to be copied.
    if (this == &other)
        return *this;
    clear();
    // Going through writeData counts the copied bytes as written; the second clear resets that
    // count after a failure.
    if (!writeData(other.mData, other.mSize))
        clear();
    return *this;
}

void TMemoryStream::clear()
{
    mReadPosition = 0;
    mWritePosition = 0;
    mSize = 0;
    TInputStream::resetByteCount();
    TOutputStream::resetByteCount();
}

bool TMemoryStream::eof()
{
    return mReadPosition == mSize;
}

bool TMemoryStream::read(void* buffer, uint64_t size)
{
    // Written so that no sum can wrap: size may come from a corrupt length field.
    if (mReadPosition > mSize || size > mSize - mReadPosition)
        return false;
    if (size > 0)
        std::memcpy(buffer, mData + mReadPosition, size);
    mReadPosition += size;
    return true;
}

uint64_t TMemoryStream::readAvailable(void* buffer, uint64_t size)
{
    // A read position past the size would wrap the subtraction to a huge number, so it counts as
    // nothing left.
    const uint64_t left = mReadPosition < mSize ? mSize - mReadPosition : 0;
    const uint64_t n = std::min(size, left);
    if (n > 0)
        std::memcpy(buffer, mData + mReadPosition, n);
    mReadPosition += n;
    return n;
}

bool TMemoryStream::reallocate(uint64_t capacity)
{
    uint8_t* storage = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(capacity)));
    if (storage == nullptr)
        return false;
    const uint64_t kept = std::min(mSize, capacity);
    if (kept > 0)
        std::memcpy(storage, mData, kept);
    // The old block may go only now, after its bytes have been copied out.
    if (mData != mInline)
        memFree(mData);
    mData = storage;
    mCapacity = capacity;
    return true;
}

bool TMemoryStream::write(const void* data, uint64_t count)
{
    // The end and the grown size are computed in 64 bits and checked, so that a huge count from outside
    // data cannot wrap them into a small buffer.
    if (count > UINT64_MAX - mWritePosition)
        return false;
    const uint64_t end = mWritePosition + count;
    if (end > mCapacity) {
        // With 200 bytes written, 100 more give end 300, past the inline 256, so the storage
        // becomes 632. The bound keeps 2 * end + 32 from wrapping.
        if (end > (UINT64_MAX - 32) / 2 || !reallocate(2 * end + 32))
            return false;
    }
    if (count > 0)
        std::memcpy(mData + mWritePosition, data, count);
    mWritePosition = end;
    mSize = std::max(mSize, end);
    return true;
}

uint64_t TMemoryStream::compact()
{
    const uint64_t dropped = std::min(mReadPosition, mSize);
    if (dropped == 0)
        return 0;
    // Source and target overlap when fewer bytes are dropped than kept, hence memmove.
    std::memmove(mData, mData + dropped, mSize - dropped);
    mSize -= dropped;
    // A write position inside the dropped part stops at 0: size 100, read 30, write 20 become 70,
    // 0, 0.
    mWritePosition -= std::min(mWritePosition, dropped);
    mReadPosition -= dropped;
    return dropped;
}

bool TMemoryStream::resize(uint64_t n)
{
    if (n > mCapacity && !reallocate(n))
        return false;
    mSize = n;
    mWritePosition = n;
    return true;
}

bool TMemoryStream::reserve(uint64_t n)
{
    return n <= mCapacity || reallocate(n);
}

bool TMemoryStream::adopt(uint8_t* block, uint64_t size, uint64_t capacity)
{
    // countTakenBytes comes last because it changes the byte count, which must not happen when
    // another condition refuses the block.
    if (mSize != 0 || mWritePosition != 0 || block == nullptr || size > capacity || !countTakenBytes(size))
        return false;
    if (mData != mInline)
        memFree(mData);
    mData = block;
    mCapacity = capacity;
    mSize = size;
    mWritePosition = size;
    return true;
}
