// core/streams/TInputStream.h
// Base of every byte source: one virtual read, and on top of it typed readers, a byte order, a running
// byte count and a sticky error flag, so that a loader can read a record field by field and look at the
// outcome once.
// Byte order 1 is the machine's own (little-endian); any other value reverses 2-, 4- and 8-byte integers.
// Floats are never reversed.
// A typed read that fails yields 0 (or what the stream delivered before failing), sets the error flag and
// leaves the byte count unchanged. The stream never clears the flag.
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TOutputStream;
class TString;

class TInputStream
{
public:
    explicit TInputStream(int byteOrder = 1);
    virtual ~TInputStream();
    TInputStream(const TInputStream&) = delete;
    TInputStream& operator=(const TInputStream&) = delete;

    // True at the end of the data; the base answers false.
    virtual bool eof();
    // True only when all size bytes were delivered.
    virtual bool read(void* buffer, uint64_t size) = 0;
    // Delivers up to size bytes, fewer only where the data ends or fails, and returns how many. The base
    // asks read for one byte at a time, the only way to learn how far an all-or-nothing read gets;
    // streams that know how much they hold answer in one piece.
    virtual uint64_t readAvailable(void* buffer, uint64_t size);

    // The result of read; counts the bytes on success and leaves the error flag alone.
    bool readData(void* buffer, uint64_t size);
    // The result of readAvailable, counted; leaves the error flag alone. For readers given an upper
    // bound on what they may take rather than an exact length.
    uint64_t readUpTo(void* buffer, uint64_t size);

    bool readBool();
    int8_t readInt8();
    uint8_t readUint8();
    int16_t readInt16();
    uint16_t readUint16();
    int32_t readInt32();
    uint32_t readUint32();
    int64_t readInt64();
    uint64_t readUint64();
    float readFloat32();
    double readFloat64();
    // Bytes up to a zero byte (not stored), the end of the stream or an error.
    TString readString();
    // Bytes up to a line feed or a zero byte (not stored), the end or an error; carriage returns are dropped.
    TString readLine();

    // Copy size bytes to target, or drop them, in pieces of 4096 bytes. False at the first failed read or
    // write; what was copied by then stays copied.
    bool readInto(TOutputStream& target, uint64_t size);
    bool skip(uint64_t size);

    uint64_t bytesRead() const { return mBytesRead; }
    void resetByteCount() { mBytesRead = 0; }
    bool error() const { return mError; }
    int byteOrder() const { return mByteOrder; }
    void setByteOrder(int byteOrder) { mByteOrder = byteOrder; }

protected:
    // For a stream that finds its own data damaged: the flag is set even when the caller reads raw bytes.
    // The save-data reader sets it for data it refuses.
    void setError() { mError = true; }
    friend class BinaryReader;

private:
    // Reads width bytes into value: the typed read every reader shares.
    void readTyped(void* value, int width, bool reversible);

    int mByteOrder;
    uint64_t mBytesRead = 0;
    bool mError = false;
};
