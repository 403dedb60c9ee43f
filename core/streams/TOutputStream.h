// core/streams/TOutputStream.h
// Base of every byte sink: one virtual write, and on top of it typed writers, a byte order, a running byte
// count, a sticky error flag and an optional output buffer (only the socket uses one).
// Byte order 1 is the machine's own (little-endian); any other value reverses 2-, 4- and 8-byte integers.
// Floats are written as they lie in memory.
// The byte count includes every byte handed to writeData, whether or not it reached its destination.
// The destructor does not flush: a buffering stream flushes before it goes.
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TInputStream;
class TString;

class TOutputStream
{
public:
    explicit TOutputStream(int byteOrder = 1);
    virtual ~TOutputStream();
    TOutputStream(const TOutputStream&) = delete;
    TOutputStream& operator=(const TOutputStream&) = delete;

    // True when all bytes were accepted.
    virtual bool write(const void* data, uint64_t size) = 0;

    // The raw write, through the output buffer when there is one. The buffer holds at most its size
    // minus one byte; when it fills it goes out whole, and a remainder of at least a buffer's size is
    // written directly.
    bool writeData(const void* data, uint64_t size);
    bool writeBuffered(const void* data, uint64_t size) { return writeData(data, size); }

    // Each typed writer returns false once the error flag is set.
    bool writeBool(bool value);
    bool writeInt8(int8_t value);
    bool writeUint8(uint8_t value);
    bool writeInt16(int16_t value);
    bool writeUint16(uint16_t value);
    bool writeInt32(int32_t value);
    bool writeUint32(uint32_t value);
    bool writeInt64(int64_t value);
    bool writeUint64(uint64_t value);
    bool writeFloat32(float value);
    bool writeFloat64(double value);
    // The characters, then one zero byte.
    bool writeString(const TString& text);

    // Copies size bytes from source in pieces of 4096 bytes; false at the first failed read or write.
    bool writeFrom(TInputStream& source, uint64_t size);

    // Writes out the buffered bytes (a write happens even when none wait); true when unbuffered.
    bool flush();
    // Writes out waiting bytes (the result is ignored) and replaces the buffer; 0 means unbuffered.
    // False, and the stream is left unbuffered, when memory runs out.
    bool setBufferSize(int size);

    uint64_t bytesWritten() const { return mBytesWritten; }
    void resetByteCount() { mBytesWritten = 0; }
    bool error() const { return mError; }
    int byteOrder() const { return mByteOrder; }
    void setByteOrder(int byteOrder) { mByteOrder = byteOrder; }

protected:
    // For a stream that takes bytes in by other means than write (a memory stream handed a whole
    // block): counts them as written. False, and nothing counted, while buffered bytes wait, as those
    // would land after them.
    bool countTakenBytes(uint64_t size);

private:
    bool writeTyped(const void* value, int width, bool reversible);

    int mByteOrder;
    uint64_t mBytesWritten = 0;
    bool mError = false;
    uint8_t* mBuffer = nullptr;
    uint64_t mBufferCapacity = 0;
    uint64_t mBufferUsed = 0;
};
