// audioengine/TAudioBuffer.h
// What a voice plays: either decoded, all its PCM converted to 44,100 Hz at creation, or streamed, a
// queue of PCM at the source's own rate that the streaming thread tops up from a TAudioStream.
// Buffers are created, owned and freed by their TAudioMixer; an owner that is done with one calls
// release and never touches it again.
// Threads: release and fillStream under the mixer's lock (release takes it itself).
#pragma once
#include <cstdint>

class TAudioMixer;
class TAudioStream;
class TRingBufferStream;

class TAudioBuffer
{
public:
    // A streamed buffer's ring is topped up to this many bytes ...
    static constexpr int ringTarget = 262144;
    // ... in reads of at most this many bytes.
    static constexpr int fillPiece = 8192;

    explicit TAudioBuffer(TAudioMixer* mixer) : mixer(mixer) {}
    // Frees pcm and the ring.
    ~TAudioBuffer();
    TAudioBuffer(const TAudioBuffer&) = delete;
    TAudioBuffer& operator=(const TAudioBuffer&) = delete;

    // referenced = false under the lock: voices playing it fall silent at the next block, and a later
    // collection frees it once no playing voice uses it.
    void release();
    // Streamed buffers: when the ring holds fewer than ringTarget bytes, reads min(ringTarget - held,
    // fillPiece) bytes from the source into it; a short read sets endOfStream. The caller holds the lock.
    void fillStream();
    // The bytes the buffer holds: a decoded one its samples, a streamed one its ring's target.
    int64_t heldBytes() const;

    TAudioMixer* mixer;
    bool referenced = true;
    // Frames per second: 44,100 for a decoded buffer, the source's for a streamed one.
    int32_t rate = 44100;
    bool stereo = false;
    // Streamed buffers only; not owned.
    TAudioStream* source = nullptr;
    // Decoded buffers: frames frames, interleaved when stereo; owned.
    int16_t* pcm = nullptr;
    int32_t frames = 0;
    // Decoded buffers: the largest value of the smoothed level envelope, for ranking loudness.
    float peak = 0.0f;
    // Streamed buffers: PCM bytes waiting to be played; owned.
    TRingBufferStream* ring = nullptr;
    bool endOfStream = false;
};
