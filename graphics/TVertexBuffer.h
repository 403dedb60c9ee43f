// graphics/TVertexBuffer.h
// A growable CPU array of vertices of one TVertexFormat with the GL array buffer they are uploaded to.
// Geometry is written vertex by vertex: beginVertex, then one put per attribute in format order; then
// upload. Dynamic geometry is cleared and rebuilt each frame; the GL buffer only grows, and a smaller
// refill replaces the start of it.
// The size of some buffers is decided by outside data (a level script's text), so growth is checked in
// every build: a buffer holds at most maxBytes, and a growth past it or an allocation that fails is refused
// with one printed line per buffer, leaving the vertices already written as they were.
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
    // The most bytes of vertices one buffer holds: byte offsets into the storage are ints.
    static constexpr int64_t maxBytes = INT32_MAX;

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
    // (never fewer than the buffer holds), keeping the vertices that fit. False, with the storage
    // unchanged, when n vertices would pass maxBytes or the allocation fails.
    bool reserve(int n);
    // True when count more vertices fit, growing the storage to 2 × capacity + 128 vertices (or more, up
    // to maxBytes) when they do not yet. False, with one line per buffer and the storage unchanged, when
    // they would pass maxBytes or the growth cannot be allocated: a caller writing whole primitives asks
    // for all of their vertices first, so that its indices never name a vertex that was refused.
    bool makeRoom(int count);
    // Starts the next vertex (makeRoom(1) first). Its bytes are zero until written. False when there is
    // no room: no vertex is started, and the puts until the next beginVertex are ignored.
    bool beginVertex();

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
    bool mRefusedVertex = false; // the last beginVertex found no room: its puts are dropped quietly
    bool mFullPrinted = false;
    uint32_t mBuffer = 0;
    int mUploadedCount = 0;
};
