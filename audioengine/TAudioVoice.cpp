#include "audioengine/TAudioVoice.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioStream.h"
#include "core/streams/TRingBufferStream.h"
#include "core/threads/TScopedLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A sample of +-32,767 maps to +-1.0.
constexpr float sampleScale = 1.0f / 32767.0f;

void zeroBlock(float* left, float* right, int frames)
{
    if (frames <= 0)
        return;
    std::memset(left, 0, sizeof(float) * size_t(frames));
    std::memset(right, 0, sizeof(float) * size_t(frames));
}

// A NaN pitch (a vehicle at rest, a script's 0/0) or a negative one would move the position backwards
// or to NaN and read outside the buffer: both play as a paused voice.
float safePitch(float ratePitch)
{
    if (!(ratePitch > 0.0f))
        return 0.0f;
    return std::min(ratePitch, TAudioMixer::maxPitch);
}

} // namespace

TAudioVoice::TAudioVoice(TAudioBus* bus) : TAudioNode(bus->mixer), bus(bus) {}

void TAudioVoice::play()
{
    TScopedLock lock(mixer->mutex);
    playing = true;
    lastGainLeft = -1.0f;
    lastGainRight = -1.0f;
}

void TAudioVoice::stop()
{
    TScopedLock lock(mixer->mutex);
    playing = false;
    lastGainLeft = -1.0f;
    lastGainRight = -1.0f;
}

void TAudioVoice::setBuffer(TAudioBuffer* newBuffer)
{
    TScopedLock lock(mixer->mutex);
    buffer = newBuffer;
    lastGainLeft = -1.0f;
    lastGainRight = -1.0f;
    position = 0.0;
}

void TAudioVoice::rewind()
{
    TScopedLock lock(mixer->mutex);
    position = 0.0;
    lastGainLeft = -1.0f;
    lastGainRight = -1.0f;
}

void TAudioVoice::destroy()
{
    TScopedLock lock(mixer->mutex);
    TArray<TAudioVoice*, 8>& list = bus->voices;
    for (int i = 0; i < list.count();) {
        if (list[i] == this)
            list.removeAt(i, false);
        else
            i++;
    }
    delete this;
}

void TAudioVoice::render(float* left, float* right, int frames)
{
    if (!buffer || !buffer->referenced) {
        zeroBlock(left, right, frames);
    } else {
        const float ratePitch = safePitch(mixer->pitch * bus->pitch * pitch);
        if (buffer->source)
            renderStreamed(left, right, frames, ratePitch);
        else
            renderDecoded(left, right, frames, ratePitch);
    }
    applyEffectsAndGain(left, right, frames);
}

void TAudioVoice::renderDecoded(float* left, float* right, int frames, float ratePitch)
{
    const TAudioBuffer& source = *buffer;
    const bool looping = loop;
    // An empty buffer (a WAV or Ogg file without a whole frame) has nothing to wrap to.
    if (source.frames <= 0) {
        zeroBlock(left, right, frames);
        if (!looping)
            playing = false;
        position = 0.0;
        return;
    }
    const double rate = double(source.rate);
    // The position is counted in frames: adding the pitch is exact in double, where adding pitch / rate
    // seconds drifts below whole frames and truncates to the previous sample (pitch 1 would repeat one
    // sample and skip another every few dozen frames). position in seconds is what others read; a value
    // written there since the last block (0 by setBuffer and rewind) is taken over.
    if (position != mPositionWritten)
        mFramePosition = position * rate;
    double at = mFramePosition;
    // Anything written to the field is brought into range before it becomes an index.
    if (!(at >= 0.0))
        at = 0.0;
    at = std::min(at, double(source.frames) + 16.0);
    const double step = double(ratePitch);

    for (int i = 0; i < frames; i++) {
        int index = int(at);
        if (index >= source.frames) {
            if (!looping) {
                playing = false;
                zeroBlock(left + i, right + i, frames - i);
                position = 0.0;
                return;
            }
            index %= source.frames;
            at = double(index);
        }
        if (source.stereo) {
            left[i] = float(source.pcm[2 * index]) * sampleScale;
            right[i] = float(source.pcm[2 * index + 1]) * sampleScale;
        } else {
            left[i] = right[i] = float(source.pcm[index]) * sampleScale;
        }
        at += step;
    }
    mFramePosition = at;
    position = mPositionWritten = at / rate;
}

void TAudioVoice::renderStreamed(float* left, float* right, int frames, float ratePitch)
{
    const int channels = buffer->stereo ? 2 : 1;
    const float ratio = float(buffer->rate) / float(TAudioMixer::outputRate) * ratePitch;
    // The source frames of one piece must fit the stream block: a 192 kHz stream, or a high pitch,
    // needs more than one block's worth for 1,024 output frames, so it is rendered in several pieces.
    const int maxSourceFrames = TAudioMixer::blockFrames / channels;
    int done = 0;
    while (done < frames) {
        if (!playing) {
            zeroBlock(left + done, right + done, frames - done);
            return;
        }
        int piece = frames - done;
        if (std::ceil(float(piece) * ratio) > float(maxSourceFrames)) {
            piece = std::max(1, int(float(maxSourceFrames) / ratio));
            while (piece > 1 && std::ceil(float(piece) * ratio) > float(maxSourceFrames))
                piece--;
        }
        renderStreamedPiece(left + done, right + done, piece, ratio);
        done += piece;
    }
}

void TAudioVoice::renderStreamedPiece(float* left, float* right, int frames, float ratio)
{
    TAudioBuffer& source = *buffer;
    const int channels = source.stereo ? 2 : 1;
    const int need = int(std::ceil(float(frames) * ratio));
    if (need <= 0) {
        // Pitch 0 takes nothing from the ring and holds no sample to repeat.
        zeroBlock(left, right, frames);
        return;
    }
    const int wanted = need * channels * 2;
    while (source.ring->available() < uint64_t(wanted) && !source.endOfStream)
        source.fillStream();
    const int taken = int(std::min<uint64_t>(uint64_t(wanted), source.ring->available()));
    int16_t* block = mixer->mStreamBlock;
    if (taken > 0) {
        source.ring->read(block, uint64_t(taken));
        source.source->skip(taken);
    }
    if (taken < wanted) {
        std::memset(reinterpret_cast<uint8_t*>(block) + taken, 0, size_t(wanted - taken));
        playing = false;
    }
    for (int i = 0; i < frames; i++) {
        const int frame = std::clamp(int(std::floor(float(i) * ratio + 0.5f)), 0, need - 1);
        if (channels == 2) {
            left[i] = float(block[2 * frame]) * sampleScale;
            right[i] = float(block[2 * frame + 1]) * sampleScale;
        } else {
            left[i] = right[i] = float(block[frame]) * sampleScale;
        }
    }
}
