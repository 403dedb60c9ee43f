/*
 * Holds one heap block through a pointer and a size that change together, so a size of 0 goes with
 * a null pointer. Growth copies into a new block, and a reset drops the old block first.
 */
#include "core/memory/TByteBuffer.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <cstring>

TByteBuffer::TByteBuffer(int size)
{
    // A failure leaves the buffer empty, which the caller sees in size.
    (void)reserve(size);
}

TByteBuffer::~TByteBuffer()
{
    release();
}

void TByteBuffer::release()
{
    memFree(data);
    data = nullptr;
    size = 0;
}

bool TByteBuffer::reserve(int newSize)
{
    TASSERT(newSize >= 0);
    if (newSize <= size) {
        return true;
    }
    uint8_t* bytes = static_cast<uint8_t*>(memAlloc(newSize));
    if (!bytes) {
        return false;
    }
    if (size > 0) {
        std::memcpy(bytes, data, size);
    }
    // The old block goes only after the new one exists and holds its bytes, so the failure return
    // above loses nothing.
    memFree(data);
    data = bytes;
    size = newSize;
    return true;
}

bool TByteBuffer::resetZeroed(int newSize)
{
    TASSERT(newSize >= 0);
    release();
    // Zero bytes must not reach the allocator: calloc may answer null for them, which would read
    // as a failure.
    if (newSize == 0) {
        return true;
    }
    data = static_cast<uint8_t*>(memAllocZeroed(newSize));
    if (!data) {
        return false;
    }
    size = newSize;
    return true;
}

void TByteBuffer::zero()
{
    if (size > 0) {
        std::memset(data, 0, size);
    }
}
