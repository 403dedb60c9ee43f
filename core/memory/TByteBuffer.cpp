#include "core/memory/TByteBuffer.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <cstring>

TByteBuffer::TByteBuffer(int size)
{
    reserve(size);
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

void TByteBuffer::reserve(int newSize)
{
    TASSERT(newSize >= 0);
    if (newSize <= size) {
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(memAlloc(newSize));
    if (!bytes) {
        return; // out of memory: the old bytes stay as they were
    }
    if (size > 0) {
        std::memcpy(bytes, data, size);
    }
    memFree(data);
    data = bytes;
    size = newSize;
}

void TByteBuffer::zero()
{
    if (size > 0) {
        std::memset(data, 0, size);
    }
}
