/*
 * Builds typed, text and bulk reading on the virtual read that each stream supplies. Typed readers
 * go through readTyped, which alone in this code sets the error flag; bulk copies go through
 * readData and report failure only by their result. Both add to the same byte count, and the text
 * readers stop at the flag.
 */
#include "core/streams/TInputStream.h"

#include "core/containers/TArray.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"

#include <algorithm>

namespace {

// Copies between streams pass through pieces of this size on the stack.
constexpr uint64_t pieceSize = 4096;

} // namespace

TInputStream::TInputStream(int byteOrder) : mByteOrder(byteOrder)
{
}

TInputStream::~TInputStream() = default;

bool TInputStream::eof()
{
    return false;
}

bool TInputStream::readData(void* buffer, uint64_t size)
{
    // A failed read counts nothing, even if the stream had already taken some bytes; readUpTo
    // counts a partial delivery.
    if (!read(buffer, size))
        return false;
    mBytesRead += size;
    return true;
}

uint64_t TInputStream::readAvailable(void* buffer, uint64_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size && read(bytes + done, 1))
        done++;
    return done;
}

uint64_t TInputStream::readUpTo(void* buffer, uint64_t size)
{
    const uint64_t done = readAvailable(buffer, size);
    mBytesRead += done;
    return done;
}

void TInputStream::readTyped(void* value, int width, bool reversible)
{
    if (read(value, static_cast<uint64_t>(width)))
        mBytesRead += static_cast<uint64_t>(width);
    else
        mError = true;
    // With a byte order other than 1, the bytes 00 00 01 02 read as a 4-byte integer become 02 01
    // 00 00 in memory, which is 258. After a failed read an untouched 0 stays 0.
    if (reversible && width > 1 && mByteOrder != 1) {
        uint8_t* bytes = static_cast<uint8_t*>(value);
        std::reverse(bytes, bytes + width);
    }
}

bool TInputStream::readBool()
{
    return readUint8() != 0;
}

int8_t TInputStream::readInt8()
{
    int8_t value = 0;
    readTyped(&value, 1, false);
    return value;
}

uint8_t TInputStream::readUint8()
{
    uint8_t value = 0;
    readTyped(&value, 1, false);
    return value;
}

int16_t TInputStream::readInt16()
{
    int16_t value = 0;
    readTyped(&value, 2, true);
    return value;
}

uint16_t TInputStream::readUint16()
{
    uint16_t value = 0;
    readTyped(&value, 2, true);
    return value;
}

int32_t TInputStream::readInt32()
{
    int32_t value = 0;
    readTyped(&value, 4, true);
    return value;
}

uint32_t TInputStream::readUint32()
{
    uint32_t value = 0;
    readTyped(&value, 4, true);
    return value;
}

int64_t TInputStream::readInt64()
{
    int64_t value = 0;
    readTyped(&value, 8, true);
    return value;
}

uint64_t TInputStream::readUint64()
{
    uint64_t value = 0;
    readTyped(&value, 8, true);
    return value;
}

float TInputStream::readFloat32()
{
    float value = 0;
    readTyped(&value, 4, false);
    return value;
}

double TInputStream::readFloat64()
{
    double value = 0;
    readTyped(&value, 8, false);
    return value;
}

// The characters gather in a local array: appending to the string one by one would measure its length
// at every byte.
TString TInputStream::readString()
{
    TArray<char, 256> characters;
    // Asking first lets a stream that knows it is at its end give an empty string without setting
    // the error flag.
    if (eof())
        return TString();
    while (!mError) {
        // A failed read yields 0 and so ends the string as a terminator would, but with the error
        // flag set. This happens when a file ends without a zero byte, because its eof turns true
        // only after a read has run into the end.
        const uint8_t c = readUint8();
        if (c == 0)
            break;
        characters.append(static_cast<char>(c));
        if (eof())
            break;
    }
    return TString(characters.data(), characters.count());
}

TString TInputStream::readLine()
{
    TArray<char, 256> characters;
    while (!eof() && !mError) {
        const uint8_t c = readUint8();
        // Dropped wherever it stands, not just before a line feed: "a\rb\n" gives "ab". An empty
        // result can mean an empty line or the end, so callers need eof or error to tell them
        // apart.
        if (c == '\r')
            continue;
        if (c == '\n' || c == 0)
            break;
        characters.append(static_cast<char>(c));
    }
    return TString(characters.data(), characters.count());
}

bool TInputStream::readInto(TOutputStream& target, uint64_t size)
{
    uint8_t piece[pieceSize];
    while (size > 0) {
        // 10000 bytes go as 4096, 4096 and 1808.
        const uint64_t n = std::min(size, pieceSize);
        // When the target refuses a piece, the source has already moved past it and counted it.
        if (!readData(piece, n) || !target.writeData(piece, n))
            return false;
        size -= n;
    }
    return true;
}

bool TInputStream::skip(uint64_t size)
{
    uint8_t piece[pieceSize];
    while (size > 0) {
        const uint64_t n = std::min(size, pieceSize);
        // Skipping reads the bytes instead of seeking, so it works on any source, counts what it
        // drops and notices data that ends early.
        if (!readData(piece, n))
            return false;
        size -= n;
    }
    return true;
}
