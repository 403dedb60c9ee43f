// graphics/TVertexBuffer.h
// A growable CPU array of vertices of one TVertexFormat with the GL array buffer they are uploaded to.
// Geometry is written vertex by vertex: beginVertex, then one put per attribute in format order; then
// upload. Dynamic geometry is cleared and rebuilt each frame; the GL buffer only grows, and a smaller
// refill replaces the start of it.
// Cost: appends amortised O(1) (growth to 2 × capacity + 128 vertices). Threads: filling touches no GL
// state and may run on any one thread; upload and release are main-thread calls with the context current.
#pragma once
#include "graphics/TVertexFormat.h"

#include <cstdint>

struct TColor;
struct TVec2;
struct TVec3;
struct TVec4;

class TVertexBuffer
{
public:
    // Empty: no format, no storage, no GL buffer.
    TVertexBuffer() = default;
    // init(format, capacity).
    TVertexBuffer(const TVertexFormat& format, int capacity);
    ~TVertexBuffer();
    TVertexBuffer(const TVertexBuffer&) = delete;
    TVertexBuffer& operator=(const TVertexBuffer&) = delete;

    // Frees earlier storage and deletes an earlier GL buffer, then takes the format (which must outlive
    // the buffer) and its stride and allocates room for capacity vertices; count 0. The GL buffer is made
    // by the first upload, so that geometry can be built without a context.
    void init(const TVertexFormat& format, int capacity);
    // Keeps the storage when capacity - 256 <= n <= capacity; otherwise reallocates to exactly n vertices
    // (never fewer than the buffer holds), keeping the vertices that fit.
    void reserve(int n);
    // Starts the next vertex, growing the storage to 2 × capacity + 128 vertices when it is full. Its
    // bytes are zero until written.
    void beginVertex();

    // Writes the value of the next attribute of the vertex being written and moves to the attribute after
    // it. The value must have the attribute's byte size: two floats, three floats, four floats, a colour
    // packed into 32 bits (red in the low byte), any raw 32 bits, or a pair of bytes. A value that does
    // not fit, or a put past the last attribute or before beginVertex, is a programmer error: it asserts,
    // and without asserts it is ignored.
    void put(const TVec2& value);
    void put(const TVec3& value);
    void put(const TVec4& value);
    void put(const TColor& color);
    void putPacked(uint32_t value);
    void putBytes(uint8_t first, uint8_t second);

    // Count 0; the storage and the GL buffer are kept.
    void clear();
    // Binds the buffer as the array buffer and sends the vertices: allocates the GL buffer with static or
    // dynamic usage when it holds more than the GL buffer was last sized for, else replaces its start.
    void upload(bool isStatic);
    // Frees the storage and deletes the GL buffer; everything zero.
    void release();

    const TVertexFormat* getFormat() const { return mFormat; }
    int getCount() const { return mCount; }
    int getCapacity() const { return mCapacity; }
    int getStride() const { return mStride; }
    // The vertices, getCount() × getStride() bytes.
    const uint8_t* getData() const { return mData; }
    // The GL array buffer; 0 until the first upload.
    uint32_t getGlBuffer() const { return mBuffer; }
    // The vertex count the GL buffer was last sized for.
    int getUploadedCount() const { return mUploadedCount; }

private:
    void putBytesOfValue(const void* value, int size);

    const TVertexFormat* mFormat = nullptr;
    uint8_t* mData = nullptr;
    int mVertex = 0;  // byte offset of the vertex being written
    int mCursor = 0;  // byte offset where the next attribute value goes
    int mCount = 0;
    int mCapacity = 0;
    int mStride = 0;
    int mAttribute = -1; // the attribute to be written next; -1 when no vertex is being written
    uint32_t mBuffer = 0;
    int mUploadedCount = 0;
};
