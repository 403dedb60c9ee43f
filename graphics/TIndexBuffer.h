// graphics/TIndexBuffer.h
// A growable array of 32-bit vertex indices with the GL element buffer it is uploaded to. Index values at
// or above the buffer's limit are refused, together with the whole point, line, triangle or quad they
// belong to, so that a buffer never points past the vertices its owner means to have. Growth is checked in
// every build: one that would overflow the count or cannot be allocated refuses the primitive, with one
// printed line per buffer.
// Cost: appends amortised O(1) (growth to 2 × capacity + 128 indices). Threads: filling touches no GL
// state and may run on any one thread; upload and release are main-thread calls with the context current.
#pragma once
#include <cstdint>

class TIndexBuffer
{
public:
    // Empty: no storage, limit 0 (so it accepts nothing until init), no GL buffer.
    TIndexBuffer() = default;
    // init(capacity, limit).
    TIndexBuffer(int capacity, int limit);
    ~TIndexBuffer();
    TIndexBuffer(const TIndexBuffer&) = delete;
    TIndexBuffer& operator=(const TIndexBuffer&) = delete;

    // Deletes an earlier GL buffer and frees earlier storage, then allocates room for capacity indices;
    // count 0, limit stored. The GL buffer is made by the first upload.
    void init(int capacity, int limit);

    // Each appends its indices unless one of them is at or above the limit or the storage cannot grow,
    // growing first when fewer places are free than it needs (3 for a point too, so that growth stays in
    // whole triangles).
    void addPoint(uint32_t a);
    void addLine(uint32_t a, uint32_t b);
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);
    // The triangles a, b, c and c, d, a.
    void addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    // Reallocates the storage to exactly n indices when n differs from the capacity; a smaller n drops
    // the indices past it. False, with nothing changed, when the allocation fails.
    bool resize(int n);
    // Count 0; the storage and the GL buffer are kept.
    void clear();
    // Binds the buffer as the element array buffer and sends the indices, as TVertexBuffer::upload does.
    void upload(bool isStatic);
    // Deletes the GL buffer and frees the storage; count and capacity 0.
    void release();

    const uint32_t* getIndices() const { return mIndices; }
    int getCount() const { return mCount; }
    int getCapacity() const { return mCapacity; }
    int getLimit() const { return mLimit; }
    uint32_t getGlBuffer() const { return mBuffer; }
    int getUploadedCount() const { return mUploadedCount; }

private:
    // Grows to 2 × capacity + 128 (at most INT32_MAX) when fewer than places are free; false when the
    // places still do not fit.
    bool makeRoom(int places);
    bool accepts(uint32_t index) const { return mLimit > 0 && index < uint32_t(mLimit); }

    uint32_t* mIndices = nullptr;
    uint32_t mBuffer = 0;
    int mCount = 0;
    int mCapacity = 0;
    int mUploadedCount = 0;
    int mLimit = 0;
    bool mFullPrinted = false;
};
