// audioengine/TAudioMixer.h
// The software mixer: renders every enabled bus, each the sum of its playing voices, applies the master
// node's effects and gain, and hands out interleaved signed 16-bit stereo at 44,100 frames per second
// (4 bytes a frame, full scale +-32,767). It owns its buses, voices and buffers, and a streaming thread
// that keeps streamed buffers topped up.
// Limits: a block is rendered in pieces of at most blockFrames frames, so any request is safe and gives
// the same bytes as successive requests of that size. Buffers take 1 or 2 channels at 1..maxRate frames
// per second and at most maxFrames frames (maxDecodedSeconds) after conversion; anything else gives a null
// buffer. A sound file read whole must in addition have a rate of minFileRate..maxFileRate and last at
// most maxDecodedSeconds, judged from its header before anything is decoded (the rate and channels of a
// WAV's format chunk or an Ogg's identification header; the length from a WAV's data chunk size or a plain
// Ogg file's last granule position); the headers are read within their bounds (TWavReader,
// TVorbisDecoder), and a file larger than its kind can need (see maxWavTrailingBytes) is refused before its
// samples are read, so judging a file reads at most its first megabyte or so. An Ogg whose length its header does not tell (a scrambled twin, a
// file without positions) is decoded up to maxDecodedSeconds and loads nothing when longer, so a small
// file that says it is hours long costs at most that much memory (about 21 MB at 96,000 Hz stereo) and
// the time to decode it; each refusal is one line.
// Pitches are held to 0..10 and NaN counts as 0. The fixed blocks make a mixer about 210 KB: make it
// with new.
// Threads: the recursive mutex guards the graph (creation, destruction, play, stop, buffer changes,
// release, every mix and streaming pass). Parameters are written without it (AudioParameter). A device
// pulls under its own lock first and the mixer's second; setDevice therefore opens and closes devices
// outside the mixer's lock.
#pragma once
#include "audioengine/TAudioNode.h"
#include "audioengine/TVorbisDecoder.h"
#include "core/threads/TMutex.h"

#include <cstdint>

class TAudioBuffer;
class TAudioBus;
class TAudioDevice;
class TAudioStream;
class TAudioStreamingThread;
class TInputStream;
class TString;

// Asked by a load whose file's header passed the bounds, before anything is decoded.
class TAudioLoadGate
{
public:
    // bytes: the most the decoded buffer will hold (TAudioBuffer::heldBytes). False refuses the load.
    virtual bool admit(int64_t bytes) = 0;
    // Set by the load when it refused the file with its line (past a bound of the file, its header or the
    // sound's rate or length), so that the holder prints no second one.
    bool said = false;

protected:
    ~TAudioLoadGate() = default;
};

class TAudioMixer : public TAudioNode
{
public:
    static constexpr int outputRate = 44100;
    static constexpr int blockFrames = 8192;
    static constexpr int maxRate = 1000000;
    static constexpr int maxDecodedSeconds = 60;
    static constexpr int maxFrames = maxDecodedSeconds * outputRate;
    static constexpr int minFileRate = 8000;
    static constexpr int maxFileRate = 96000;
    static constexpr float maxPitch = 10.0f;
    // The most file a sound read whole may need, judged from its size before its samples are read: a
    // WAV's bytes past its data chunk (the tags some tools append there), and an Ogg's whole file:
    // maxDecodedSeconds at 2 Mbit/s, far above what an encoder makes at its highest quality, and its
    // header packets at their bounds.
    static constexpr int64_t maxWavTrailingBytes = 1024 * 1024;
    static constexpr int64_t maxOggFileBytes = int64_t(maxDecodedSeconds) * 250000 + TVorbisDecoder::maxHeaderBytes;

    // Starts the streaming thread, then opens device when there is one (its result is ignored: a
    // device that failed to open never pulls).
    explicit TAudioMixer(TAudioDevice* device);
    // Closes the device (not deleted), stops the streaming thread, frees buses, voices and buffers.
    ~TAudioMixer();

    TAudioBus* createBus();
    // A decoded buffer from bytes bytes of interleaved 16-bit PCM (copied), converted to 44,100 Hz by
    // taking the source frame at or before each output frame. Null for channels other than 1 and 2, a
    // rate outside 1..maxRate, a negative size, a result above maxFrames or no memory. Collects first.
    TAudioBuffer* createBuffer(const int16_t* pcm, int bytes, int rate, int channels);
    // A streamed buffer reading source (not owned). Null under the same rules. Collects first.
    TAudioBuffer* createStreamBuffer(TAudioStream* source, int rate, int channels);
    // Frees the released buffers no playing voice uses; voices still pointing at one are left without
    // a buffer. The caller holds the lock.
    void collectBuffers();
    void collectBuffersLocked();
    // Switches the output: the old device is closed and the new one opened outside the lock, so that a
    // device pulling under its own lock can never wait for the mixer while the mixer waits for it.
    void setDevice(TAudioDevice* newDevice);
    // Fills out with bytes / 4 frames; when nothing renders, all bytes bytes are zero.
    void mix(int16_t* out, int bytes);
    // One refill pass over the referenced streamed buffers, as the streaming thread makes.
    void fillStreams();

    // A decoded buffer from a ".wav" or ".ogg" file, else from the scrambled twin path + ".bve" (always
    // Ogg Vorbis), opened as a level's sound (core/files/LevelFile.h: a file longer than any sound is
    // refused from its size with one line, unread); null when neither loads or gate (when given) refuses.
    // Prints nothing itself but the lines of refusals.
    TAudioBuffer* loadFile(const TString& path, TAudioLoadGate* gate = nullptr);
    // Decodes size bytes of stream as extension ("wav" or "ogg", any case); null otherwise, on failure or
    // when gate refuses. fileFrames is an Ogg's length in frames when its container tells it (-1 when
    // not); the decoding never goes past it. A sound refused (a WAV header that cannot be played, or past
    // the budget of the rate or the length above) gives one line naming name.
    TAudioBuffer* loadFromStream(TInputStream& stream, int size, const TString& extension,
                                 const char* name = "a sound stream", TAudioLoadGate* gate = nullptr,
                                 int64_t fileFrames = -1);

    TRecursiveMutex mutex;
    TAudioDevice* device = nullptr;
    TAudioStreamingThread* streamingThread = nullptr;
    TArray<TAudioBus*, 4> buses;
    TArray<TAudioBuffer*, 64> buffers;

private:
    friend class TAudioBus;
    friend class TAudioVoice;

    // One piece of at most blockFrames frames; false when no bus rendered.
    bool mixPiece(int16_t* out, int frames);
    void freeBuffer(int index);

    // The output block, the block of the second and later buses, and that of the second and later
    // voices of a bus; mix allocates nothing.
    float mOutLeft[blockFrames];
    float mOutRight[blockFrames];
    float mBusLeft[blockFrames];
    float mBusRight[blockFrames];
    float mVoiceLeft[blockFrames];
    float mVoiceRight[blockFrames];
    // What a streamed voice takes from its ring for one piece.
    int16_t mStreamBlock[blockFrames];
};
