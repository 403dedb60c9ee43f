/*
 * Queues small writes and compresses the whole queue when it grows past the threshold, on
 * flushPending or at destruction; the first failure sets a flag that stops all later work.
 */
#include "core/streams/TCompressedOutputStream.h"

#include "core/system/Assert.h"

namespace {

const uint64_t pieceSize = 8192;

}

TCompressedOutputStream::TCompressedOutputStream(TOutputStream* target, int level)
    : TOutputStream(1)
    , mDeflater(level, 0, false)
    , mTarget(target)
{
    TASSERT(target != nullptr);
}

TCompressedOutputStream::~TCompressedOutputStream()
{
    // A writer that cares has called flushPending and looked at its result.
    flushPending();
}

bool TCompressedOutputStream::write(const void* data, uint64_t size)
{
    if (mFailed)
        return false;
    if (!mPending.write(data, size)) {
        mFailed = true;
        return false;
    }
    // Exactly 8192 pending bytes still wait; 8193 are compressed at once, as pieces of 8192 and 1.
    if (mPending.available() > pieceSize)
        return flushPending();
    return true;
}

bool TCompressedOutputStream::flushPending()
{
    if (mFailed)
        return false;
    const uint64_t pending = mPending.available();
    if (pending == 0)
        return true;
    // Repeated calls work because the deflater was made without gzip.
    if (!mDeflater.compress(mPending, *mTarget, static_cast<int64_t>(pending)))
        mFailed = true;
    return !mFailed;
}
