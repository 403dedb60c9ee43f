#include "graphics/TIndexBuffer.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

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

void TIndexBuffer::makeRoom(int places)
{
    if (mCapacity - mCount >= places)
        return;
    TASSERT(mCapacity <= (INT32_MAX - 128) / 2);
    resize(2 * mCapacity + 128);
}

void TIndexBuffer::addPoint(uint32_t a)
{
    makeRoom(3);
    if (!accepts(a))
        return;
    mIndices[mCount++] = a;
}

void TIndexBuffer::addLine(uint32_t a, uint32_t b)
{
    makeRoom(2);
    if (!accepts(a) || !accepts(b))
        return;
    mIndices[mCount++] = a;
    mIndices[mCount++] = b;
}

void TIndexBuffer::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    makeRoom(3);
    if (!accepts(a) || !accepts(b) || !accepts(c))
        return;
    mIndices[mCount++] = a;
    mIndices[mCount++] = b;
    mIndices[mCount++] = c;
}

void TIndexBuffer::addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    makeRoom(6);
    if (!accepts(a) || !accepts(b) || !accepts(c) || !accepts(d))
        return;
    uint32_t* out = mIndices + mCount;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = c;
    out[4] = d;
    out[5] = a;
    mCount += 6;
}

void TIndexBuffer::resize(int n)
{
    if (n < 0)
        n = 0;
    if (n == mCapacity)
        return;
    uint32_t* indices = nullptr;
    // A count above the capacity would point past the storage.
    if (mCount > n)
        mCount = n;
    if (n > 0) {
        indices = static_cast<uint32_t*>(memAlloc(uint64_t(n) * sizeof(uint32_t)));
        TASSERT(indices != nullptr);
        if (mCount > 0)
            std::memcpy(indices, mIndices, size_t(mCount) * sizeof(uint32_t));
    }
    memFree(mIndices);
    mIndices = indices;
    mCapacity = n;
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
    if (mCount > mUploadedCount) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, mIndices, isStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        mUploadedCount = mCount;
    } else if (bytes > 0) {
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, mIndices);
    }
}

void TIndexBuffer::release()
{
    if (mBuffer != 0)
        glDeleteBuffers(1, &mBuffer);
    mBuffer = 0;
    memFree(mIndices);
    mIndices = nullptr;
    mCount = 0;
    mCapacity = 0;
    mUploadedCount = 0;
}
