/*
 * Gathers indices in memory and copies them to a GL element buffer on request. An append makes
 * room, checks its indices and only then writes, so a refused primitive leaves the count
 * unchanged. Clearing and refilling reuses both the memory and the GL storage, while release drops
 * both but keeps the limit, so later appends start again from empty storage.
 */
#include "graphics/TIndexBuffer.h"

#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <GL/glew.h>

#include <cstring>

TIndexBuffer::TIndexBuffer(int capacity, int limit)
{
    init(capacity, limit);
}

TIndexBuffer::~TIndexBuffer()
{
    release();
}

void TIndexBuffer::init(int capacity, int limit)
{
    release();
    mLimit = limit;
    resize(capacity > 0 ? capacity : 0);
}

bool TIndexBuffer::makeRoom(int places)
{
    // The count never exceeds the capacity, so this subtraction cannot overflow, as adding places
    // to the count could.
    if (mCapacity - mCount >= places)
        return true;
    // The count is an int: growth stops short of overflowing it, and a failed allocation keeps the indices.
    const int64_t grown = 2 * int64_t(mCapacity) + 128;
    // From empty the capacity goes 128, 384, 896.
    const int capacity = grown < INT32_MAX ? int(grown) : INT32_MAX;
    if (capacity - mCount < places || !resize(capacity)) {
        if (!mFullPrinted)
            printText(TString("An index buffer of ") + mCount + " indices cannot grow; what does not fit is not drawn\n");
        mFullPrinted = true;
        return false;
    }
    return true;
}

void TIndexBuffer::addPoint(uint32_t a)
{
    if (!makeRoom(3) || !accepts(a))
        return;
    mIndices[mCount++] = a;
}

void TIndexBuffer::addLine(uint32_t a, uint32_t b)
{
    if (!makeRoom(2) || !accepts(a) || !accepts(b))
        return;
    mIndices[mCount++] = a;
    mIndices[mCount++] = b;
}

void TIndexBuffer::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (!makeRoom(3) || !accepts(a) || !accepts(b) || !accepts(c))
        return;
    mIndices[mCount++] = a;
    mIndices[mCount++] = b;
    mIndices[mCount++] = c;
}

void TIndexBuffer::addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    if (!makeRoom(6) || !accepts(a) || !accepts(b) || !accepts(c) || !accepts(d))
        return;
    // Taken after makeRoom, which may have moved the storage.
    uint32_t* out = mIndices + mCount;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = c;
    out[4] = d;
    out[5] = a;
    mCount += 6;
}

bool TIndexBuffer::resize(int n)
{
    if (n < 0)
        n = 0;
    if (n == mCapacity)
        return true;
    // Stays null for n = 0; the count is then cut to 0 and the copy skipped.
    uint32_t* indices = nullptr;
    if (n > 0) {
        indices = static_cast<uint32_t*>(memAlloc(uint64_t(n) * sizeof(uint32_t)));
        if (indices == nullptr)
            return false;
    }
    // A count above the capacity would point past the storage.
    if (mCount > n)
        mCount = n;
    if (mCount > 0)
        std::memcpy(indices, mIndices, size_t(mCount) * sizeof(uint32_t));
    // The old block goes only after its indices are copied, so a failed allocation above loses
    // nothing.
    memFree(mIndices);
    mIndices = indices;
    mCapacity = n;
    return true;
}

void TIndexBuffer::clear()
{
    mCount = 0;
}

void TIndexBuffer::upload(bool isStatic)
{
    if (mBuffer == 0)
        glGenBuffers(1, &mBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mBuffer);
    const GLsizeiptr bytes = GLsizeiptr(mCount) * GLsizeiptr(sizeof(uint32_t));
    // mUploadedCount is the size of the GL storage in indices, not the last count sent: after
    // uploads of 300 and 120, one of 200 still overwrites in place, and 301 allocates anew.
    if (mCount > mUploadedCount) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, mIndices, isStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        mUploadedCount = mCount;
    } else if (bytes > 0) {
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, mIndices);
    }
}

void TIndexBuffer::release()
{
    // A buffer never uploaded makes no GL call here.
    if (mBuffer != 0)
        glDeleteBuffers(1, &mBuffer);
    mBuffer = 0;
    memFree(mIndices);
    mIndices = nullptr;
    mCount = 0;
    mCapacity = 0;
    // A new GL buffer has no storage, so the next upload must take the allocating branch.
    mUploadedCount = 0;
    mFullPrinted = false;
}
