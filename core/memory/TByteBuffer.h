// core/memory/TByteBuffer.h
// An owned raw block of bytes that only grows. Empty (data null, size 0) until its first reserve.
// Threads: one thread at a time.
#pragma once
#include <cstdint>

class TByteBuffer
{
public:
    // Reserves size bytes; check size (or call reserve) when the size is not the program's own.
    explicit TByteBuffer(int size = 0);
    ~TByteBuffer();
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;

    // Frees the bytes: data null, size 0.
    void release();
    // Grows to size bytes, keeping the old bytes at the front; a buffer of that size or larger is
    // left unchanged. The size usually comes from outside data (a font file): false when memory runs
    // out, and the buffer stays as it was.
    [[nodiscard]] bool reserve(int size);
    // Frees the bytes and takes size new ones, all 0 (memAllocZeroed: a large buffer's pages are written
    // only when used). False when memory runs out, and the buffer is empty.
    [[nodiscard]] bool resetZeroed(int size);
    // Fills all size bytes with 0.
    void zero();

    uint8_t* data = nullptr;
    int32_t size = 0;
};
