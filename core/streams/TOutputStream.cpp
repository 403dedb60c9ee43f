/*
 * Funnels typed values, strings and stream copies through writeData, which counts the bytes and
 * either hands them to the derived class's write or gathers them in an optional heap buffer. Typed
 * writers and writeString record a failure in mError, whereas writeData, writeFrom and flush only
 * return it. Gathered bytes go out when the buffer fills, on flush, or when setBufferSize replaces
 * the buffer.
 */
#include "core/streams/TOutputStream.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "core/text/TString.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies between streams pass through pieces of this size on the stack.
constexpr uint64_t pieceSize = 4096;

} // namespace

TOutputStream::TOutputStream(int byteOrder) : mByteOrder(byteOrder)
{
}

// Waiting bytes are not written out here: the derived stream is already gone.
TOutputStream::~TOutputStream()
{
    memFree(mBuffer);
}

bool TOutputStream::writeData(const void* data, uint64_t size)
{
    mBytesWritten += size;
    if (mBufferCapacity == 0)
        return write(data, size);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < mBufferCapacity - mBufferUsed) {
        if (size > 0)
            std::memcpy(mBuffer + mBufferUsed, bytes, size);
        mBufferUsed += size;
        return true;
    }
    // Tops the buffer up first. With capacity 8 and 5 used, 6 new bytes send out 8 and keep 3; 20
    // new bytes send out 8 and then write the other 17 directly.
    const uint64_t fill = mBufferCapacity - mBufferUsed;
    std::memcpy(mBuffer + mBufferUsed, bytes, fill);
    // Reset before the write, so that bytes of a failed write are dropped and not sent again
    // later.
    mBufferUsed = 0;
    if (!write(mBuffer, mBufferCapacity))
        return false;
    const uint64_t rest = size - fill;
    // Nothing is waiting at this point, so bypassing the buffer keeps the bytes in order.
    if (rest >= mBufferCapacity)
        return write(bytes + fill, rest);
    if (rest > 0)
        std::memcpy(mBuffer, bytes + fill, rest);
    mBufferUsed = rest;
    return true;
}

bool TOutputStream::countTakenBytes(uint64_t size)
{
    if (mBufferUsed > 0)
        return false;
    mBytesWritten += size;
    return true;
}

bool TOutputStream::writeTyped(const void* value, int width, bool reversible)
{
    uint8_t bytes[8];
    std::memcpy(bytes, value, static_cast<size_t>(width));
    // Reverses the local copy, never the caller's value. 0x01020304 lies in memory as 04 03 02 01
    // and goes out as 01 02 03 04 when the byte order is not 1.
    if (reversible && width > 1 && mByteOrder != 1)
        std::reverse(bytes, bytes + width);
    if (!writeData(bytes, static_cast<uint64_t>(width)))
        mError = true;
    // An earlier failure does not stop later values from being handed on; it only keeps the result
    // false.
    return !mError;
}

bool TOutputStream::writeBool(bool value)
{
    return writeUint8(value ? 1 : 0);
}

bool TOutputStream::writeInt8(int8_t value)
{
    return writeTyped(&value, 1, false);
}

bool TOutputStream::writeUint8(uint8_t value)
{
    return writeTyped(&value, 1, false);
}

bool TOutputStream::writeInt16(int16_t value)
{
    return writeTyped(&value, 2, true);
}

bool TOutputStream::writeUint16(uint16_t value)
{
    return writeTyped(&value, 2, true);
}

bool TOutputStream::writeInt32(int32_t value)
{
    return writeTyped(&value, 4, true);
}

bool TOutputStream::writeUint32(uint32_t value)
{
    return writeTyped(&value, 4, true);
}

bool TOutputStream::writeInt64(int64_t value)
{
    return writeTyped(&value, 8, true);
}

bool TOutputStream::writeUint64(uint64_t value)
{
    return writeTyped(&value, 8, true);
}

bool TOutputStream::writeFloat32(float value)
{
    return writeTyped(&value, 4, false);
}

bool TOutputStream::writeFloat64(double value)
{
    return writeTyped(&value, 8, false);
}

bool TOutputStream::writeString(const TString& text)
{
    // The closing zero byte is attempted even after the text failed; the flag set here then makes
    // writeUint8 return false.
    if (!writeData(text.c_str(), static_cast<uint64_t>(text.length())))
        mError = true;
    return writeUint8(0);
}

bool TOutputStream::writeFrom(TInputStream& source, uint64_t size)
{
    uint8_t piece[pieceSize];
    while (size > 0) {
        const uint64_t n = std::min(size, pieceSize);
        // Pieces already copied stay written when a later one fails: 10000 bytes go as 4096, 4096
        // and 1808.
        if (!source.readData(piece, n) || !writeData(piece, n))
            return false;
        size -= n;
    }
    return true;
}

bool TOutputStream::flush()
{
    if (mBufferCapacity == 0)
        return true;
    const uint64_t used = mBufferUsed;
    // Emptied before the write, so a failed flush discards the waiting bytes.
    mBufferUsed = 0;
    return write(mBuffer, used);
}

bool TOutputStream::setBufferSize(int size)
{
    TASSERT(size >= 0);
    if (mBufferCapacity > 0 && mBufferUsed > 0)
        write(mBuffer, mBufferUsed); // ignored on purpose: the old buffer goes whether or not it arrived
    mBufferUsed = 0;
    memFree(mBuffer);
    mBuffer = nullptr;
    mBufferCapacity = 0;
    if (size == 0)
        return true;
    mBuffer = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(size)));
    if (mBuffer == nullptr)
        return false;
    // Set only once the block exists, because writeData and flush take a nonzero capacity to mean
    // that there is a buffer.
    mBufferCapacity = static_cast<uint64_t>(size);
    return true;
}
