/*
 * Frees, measures and tops up the samples a voice plays. The mixer's fillStreams calls fillStream,
 * which moves one piece at most from source to ring, so a ring fills over several passes; release
 * only clears a flag that the mixer's collectBuffers acts on.
 */
#include "audioengine/TAudioBuffer.h"

#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioStream.h"
#include "core/memory/Memory.h"
#include "core/streams/TRingBufferStream.h"
#include "core/threads/TScopedLock.h"
#include "graphics/TProfiler.h"

#include <algorithm>

TAudioBuffer::~TAudioBuffer()
{
    memFree(pcm);
    delete ring;
}

void TAudioBuffer::release()
{
    TScopedLock lock(mixer->mutex);
    referenced = false;
}

int64_t TAudioBuffer::heldBytes() const
{
    if (ring)
        return ringTarget;
    // A frame takes 4 bytes in stereo: 44,100 stereo frames hold 176,400.
    return pcm ? int64_t(frames) * (stereo ? 4 : 2) : 0;
}

void TAudioBuffer::fillStream()
{
    if (!source || !ring)
        return;
    const int held = int(std::min<uint64_t>(ring->available(), ringTarget));
    if (held >= ringTarget)
        return;
    TProfiler::beginCpu("streaming buffer");
    int16_t block[fillPiece / 2];
    // With 260,000 bytes held this asks for 2,144; with 100,000 held, for 8,192.
    const int asked = std::min(ringTarget - held, fillPiece);
    // A source that claims more than it was asked for, or a negative count, must not reach the ring.
    const int delivered = std::clamp(source->read(block, asked), 0, asked);
    if (delivered > 0)
        ring->write(block, uint64_t(delivered));
    if (delivered < asked)
        endOfStream = true;
    TProfiler::endCpu();
}
