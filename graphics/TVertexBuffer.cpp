/*
 * Collects vertices in a CPU block and copies them to a GL array buffer. beginVertex secures room
 * through makeRoom and reserve and zeroes the new vertex; every put then goes through
 * putBytesOfValue, which checks the value's size against the format and steps to the next
 * attribute. A cursor kept as byte offsets links these calls, so it stays valid when the block
 * moves. upload sends everything written so far, and clear restarts the filling without giving up
 * memory on either side.
 */
#include "graphics/TVertexBuffer.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/math/TColor.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <GL/glew.h>

#include <cstring>

namespace {

// Requests within this many vertices below the capacity keep the storage, so that a buffer rebuilt each
// frame with a slightly different size does not reallocate every time.
constexpr int ReserveSlack = 256;

} // namespace

TVertexBuffer::TVertexBuffer(const TVertexFormat& format, int capacity)
{
    init(format, capacity);
}

TVertexBuffer::~TVertexBuffer()
{
    release();
}

void TVertexBuffer::init(const TVertexFormat& format, int capacity)
{
    // Has to come first: it sets the count to 0, so reserve below does not copy old vertices using
    // the new stride.
    release();
    mFormat = &format;
    // Read once, so attributes added to the format after init would not be counted in the stride.
    mStride = format.getStride();
    mAttribute = -1;
    reserve(capacity > 0 ? capacity : 0);
}

bool TVertexBuffer::reserve(int n)
{
    // Fewer places than vertices would leave the count pointing past the storage.
    if (n < mCount)
        n = mCount;
    // With capacity 1000, requests from 744 to 1000 return here, while 700 reallocates and gives
    // memory back.
    if (n <= mCapacity && n >= mCapacity - ReserveSlack)
        return true;
    const uint64_t bytes = uint64_t(n) * uint64_t(mStride);
    if (bytes > uint64_t(maxBytes))
        return false;
    uint8_t* data = nullptr;
    if (n > 0) {
        // A format without attributes has stride 0; the block is still real, so every pointer is too.
        data = static_cast<uint8_t*>(memAlloc(bytes > 0 ? bytes : 1));
        if (data == nullptr)
            return false;
        if (mCount > 0)
            std::memcpy(data, mData, size_t(mCount) * size_t(mStride));
    }
    // The old block is freed only after the copy, so the failure returns above leave the vertices
    // intact.
    memFree(mData);
    mData = data;
    mCapacity = n;
    return true;
}

bool TVertexBuffer::makeRoom(int count)
{
    // Compares with the free places instead of adding to mCount, which could overflow an int.
    if (count <= mCapacity - mCount)
        return true;
    const int64_t needed = int64_t(mCount) + (count > 0 ? count : 0);
    const int64_t fitting = mStride > 0 ? maxBytes / mStride : INT32_MAX;
    // A full buffer of 256 vertices asked for 4 more grows to 2 * 256 + 128 = 640. A larger need
    // is met exactly, and the byte limit caps both: at stride 20 that is 107374182 vertices.
    int64_t grown = 2 * int64_t(mCapacity) + 128;
    grown = grown > needed ? grown : needed;
    grown = grown < fitting ? grown : fitting;
    if (needed <= grown && reserve(int(grown)))
        return true;
    if (!mFullPrinted)
        printText(TString("A vertex buffer of ") + mCount + " vertices cannot grow by " + count +
                  "; what does not fit is not drawn\n");
    // Only release resets this, so a buffer that is cleared and refilled every frame does not
    // repeat the line.
    mFullPrinted = true;
    return false;
}

bool TVertexBuffer::beginVertex()
{
    TASSERT(mFormat != nullptr);
    mAttribute = -1;
    mRefusedVertex = mFormat == nullptr || !makeRoom(1);
    if (mRefusedVertex)
        return false;
    // The product fits in an int because reserve refuses storage above maxBytes.
    mVertex = mCount * mStride;
    mCursor = mVertex;
    mAttribute = 0;
    mCount++;
    // Padding and attributes left unwritten then upload as zeros rather than as whatever memory held.
    std::memset(mData + mVertex, 0, size_t(mStride));
    return true;
}

void TVertexBuffer::putBytesOfValue(const void* value, int size)
{
    // Running out of room is not the caller's mistake, so these puts are dropped before the
    // assertion.
    if (mRefusedVertex)
        return;
    const bool fits = mFormat && mAttribute >= 0 && mAttribute < mFormat->getCount()
                      && mFormat->getAttributeSize(mAttribute) == size;
    TASSERT(fits);
    if (!fits)
        return;
    std::memcpy(mData + mCursor, value, size_t(size));
    mAttribute++;
    // After the last attribute the cursor stays, and mAttribute equal to the count makes a further
    // put fail the test above.
    if (mAttribute < mFormat->getCount())
        mCursor = mVertex + mFormat->getAttribute(mAttribute).offset;
}

void TVertexBuffer::put(const TVec2& value)
{
    // Copied into a plain array so that the size is exactly two floats, however TVec2 is laid out.
    const float floats[2] = {value.x, value.y};
    putBytesOfValue(floats, sizeof floats);
}

void TVertexBuffer::put(const TVec3& value)
{
    const float floats[3] = {value.x, value.y, value.z};
    putBytesOfValue(floats, sizeof floats);
}

void TVertexBuffer::put(const TVec4& value)
{
    const float floats[4] = {value.x, value.y, value.z, value.w};
    putBytesOfValue(floats, sizeof floats);
}

void TVertexBuffer::put(const TColor& color)
{
    putPacked(color.toPacked());
}

void TVertexBuffer::putPacked(uint32_t value)
{
    // Little-endian: the packed colour's low byte (red) comes first, as the shader reads R, G, B, A.
    putBytesOfValue(&value, sizeof value);
}

void TVertexBuffer::putBytes(uint8_t first, uint8_t second)
{
    const uint8_t bytes[2] = {first, second};
    putBytesOfValue(bytes, sizeof bytes);
}

// mUploadedCount is kept as well, so a refill that is no larger reuses the GL buffer.
void TVertexBuffer::clear()
{
    mCount = 0;
    mAttribute = -1;
    mRefusedVertex = false;
}

void TVertexBuffer::upload(bool isStatic)
{
    if (mBuffer == 0)
        glGenBuffers(1, &mBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    const GLsizeiptr bytes = GLsizeiptr(mCount) * GLsizeiptr(mStride);
    // The count records the largest upload, not the latest: after 300 vertices, uploads of 100 and
    // then 250 both replace the start. isStatic matters only when the buffer is allocated.
    if (mCount > mUploadedCount) {
        glBufferData(GL_ARRAY_BUFFER, bytes, mData, isStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        mUploadedCount = mCount;
    } else if (bytes > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, mData);
    }
}

void TVertexBuffer::release()
{
    memFree(mData);
    mData = nullptr;
    // Without a GL buffer no GL call is made, so a buffer that was never uploaded can be destroyed
    // without a context.
    if (mBuffer != 0)
        glDeleteBuffers(1, &mBuffer);
    mBuffer = 0;
    mFormat = nullptr;
    mVertex = 0;
    mCursor = 0;
    mCount = 0;
    mCapacity = 0;
    mStride = 0;
    mAttribute = -1;
    mRefusedVertex = false;
    mFullPrinted = false;
    // Must be reset together with mBuffer: a new GL buffer has no storage, and a stale count would
    // send the next upload to glBufferSubData.
    mUploadedCount = 0;
}
