#include "core/streams/TCompressedInputStream.h"

#include "core/system/Assert.h"

#include <algorithm>

namespace {

const uint64_t pieceSize = 8192;

}

TCompressedInputStream::TCompressedInputStream(TInputStream* source, int64_t compressedSize)
    : TInputStream(1)
    , mSource(source)
    , mRemaining(compressedSize > 0 ? static_cast<uint64_t>(compressedSize) : 0)
{
    TASSERT(source != nullptr);
}

bool TCompressedInputStream::eof()
{
    // Decoding ahead here is what makes eof true right after the last decoded byte was read, even when
    // the last compressed piece holds only the closing flush marker.
    while (mDecoded.available() == 0 && !mDamaged) {
        if (!decodeNextPiece())
            return true;
    }
    return mDamaged;
}

bool TCompressedInputStream::read(void* buffer, uint64_t size)
{
    while (mDecoded.available() < size && !mDamaged) {
        if (!decodeNextPiece())
            break;
    }
    // Bytes decoded from a damaged stream cannot be trusted, not even those queued before the damage
    // showed: a check-value mismatch is found only after all of them were produced.
    if (mDamaged)
        return false;
    return mDecoded.available() >= size && mDecoded.read(buffer, size);
}

bool TCompressedInputStream::decodeNextPiece()
{
    if (mRemaining == 0)
        return false;
    const uint64_t n = std::min(mRemaining, pieceSize);
    mRemaining -= n;
    if (!mInflater.inflate(*mSource, mDecoded, static_cast<int64_t>(n))) {
        mDamaged = true;
        setError();
        return false;
    }
    return true;
}
