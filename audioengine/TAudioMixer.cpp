#include "audioengine/TAudioMixer.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioDevice.h"
#include "audioengine/TAudioStreamingThread.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TVorbisDecoder.h"
#include "audioengine/TWavReader.h"
#include "core/files/LevelFile.h"
#include "core/memory/Memory.h"
#include "core/streams/TMemoryStream.h"
#include "core/streams/TRingBufferStream.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TScopedLock.h"
#include "graphics/TProfiler.h"

#include <algorithm>
#include <cstring>

namespace {

bool formatSupported(int rate, int channels)
{
    return (channels == 1 || channels == 2) && rate > 0 && rate <= TAudioMixer::maxRate;
}

// Full scale is +-32,767; a NaN left by an effect becomes silence rather than an undefined conversion.
int16_t toSample(float value)
{
    if (!(value == value))
        return 0;
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

} // namespace

TAudioMixer::TAudioMixer(TAudioDevice* newDevice) : TAudioNode(this), device(newDevice)
{
    streamingThread = new TAudioStreamingThread(this);
    // Without a thread streamed voices still play: they refill their own rings when they run short.
    streamingThread->start();
    if (device)
        device->open(this);
}

TAudioMixer::~TAudioMixer()
{
    if (device)
        device->close();
    if (streamingThread->isStarted()) {
        streamingThread->stop = true;
        streamingThread->join();
    }
    delete streamingThread;
    while (!buses.empty())
        buses[0]->destroy();
    for (TAudioBuffer* buffer : buffers)
        delete buffer;
    buffers.clear();
}

TAudioBus* TAudioMixer::createBus()
{
    TScopedLock lock(mutex);
    TAudioBus* bus = new TAudioBus(this);
    buses.append(bus);
    return bus;
}

TAudioBuffer* TAudioMixer::createBuffer(const int16_t* pcm, int bytes, int rate, int channels)
{
    if (!formatSupported(rate, channels) || bytes < 0 || (!pcm && bytes > 0))
        return nullptr;
    const int framesIn = bytes / (2 * channels);
    const float d = float(outputRate) / float(rate);
    const float product = float(framesIn) * d;
    // A tiny rate stretches a sound beyond any reasonable length (and beyond int). Frames are whole: a
    // product a rounding above maxFrames still gives maxFrames.
    if (!(product < float(maxFrames + 1)))
        return nullptr;
    const int frames = int(product);
    int16_t* converted = nullptr;
    if (frames > 0) {
        converted = static_cast<int16_t*>(memAlloc(uint64_t(frames) * uint64_t(channels) * sizeof(int16_t)));
        if (!converted)
            return nullptr;
    }

    const float invD = 1.0f / d;
    float peak = 0.0f;
    float envelopeLeft = 0.0f;
    float envelopeRight = 0.0f;
    constexpr float levelScale = 1.0f / 32768.0f;
    for (int i = 0; i < frames; i++) {
        const int s = std::clamp(int(invD * float(i)), 0, framesIn - 1);
        if (channels == 1) {
            const int16_t v = pcm[s];
            converted[i] = v;
            envelopeLeft = 0.1f * std::abs(float(v) * levelScale) + 0.9f * envelopeLeft;
            peak = std::max(peak, envelopeLeft);
        } else {
            const int16_t l = pcm[2 * s];
            const int16_t r = pcm[2 * s + 1];
            converted[2 * i] = l;
            converted[2 * i + 1] = r;
            envelopeLeft = 0.1f * std::abs(float(l) * levelScale) + 0.9f * envelopeLeft;
            envelopeRight = 0.1f * std::abs(float(r) * levelScale) + 0.9f * envelopeRight;
            peak = std::max(peak, std::max(envelopeLeft, envelopeRight));
        }
    }

    TScopedLock lock(mutex);
    collectBuffers();
    TAudioBuffer* buffer = new TAudioBuffer(this);
    buffer->rate = outputRate;
    buffer->stereo = channels == 2;
    buffer->pcm = converted;
    buffer->frames = frames;
    buffer->peak = peak;
    buffers.append(buffer);
    return buffer;
}

TAudioBuffer* TAudioMixer::createStreamBuffer(TAudioStream* source, int rate, int channels)
{
    if (!source || !formatSupported(rate, channels))
        return nullptr;
    TScopedLock lock(mutex);
    collectBuffers();
    TAudioBuffer* buffer = new TAudioBuffer(this);
    buffer->rate = rate;
    buffer->stereo = channels == 2;
    buffer->source = source;
    buffer->ring = new TRingBufferStream(256);
    buffers.append(buffer);
    return buffer;
}

void TAudioMixer::collectBuffers()
{
    for (int i = 0; i < buffers.count();) {
        TAudioBuffer* buffer = buffers[i];
        bool inUse = buffer->referenced;
        for (int b = 0; b < buses.count() && !inUse; b++) {
            for (const TAudioVoice* voice : buses[b]->voices) {
                if (voice->playing && voice->buffer == buffer) {
                    inUse = true;
                    break;
                }
            }
        }
        if (inUse)
            i++;
        else
            freeBuffer(i);
    }
}

void TAudioMixer::collectBuffersLocked()
{
    TScopedLock lock(mutex);
    collectBuffers();
}

void TAudioMixer::freeBuffer(int index)
{
    TAudioBuffer* buffer = buffers[index];
    // A stopped voice may still point at it; playing it again must not read freed memory.
    for (TAudioBus* bus : buses) {
        for (TAudioVoice* voice : bus->voices) {
            if (voice->buffer == buffer)
                voice->buffer = nullptr;
        }
    }
    delete buffer;
    buffers.removeAt(index, false);
}

void TAudioMixer::setDevice(TAudioDevice* newDevice)
{
    TAudioDevice* old = nullptr;
    {
        TScopedLock lock(mutex);
        old = device;
        device = newDevice;
    }
    if (old)
        old->close();
    if (newDevice)
        newDevice->open(this);
}

void TAudioMixer::mix(int16_t* out, int bytes)
{
    TProfiler::beginCpu("audio");
    {
        TScopedLock lock(mutex);
        bytes = std::max(bytes, 0);
        uint8_t* outBytes = reinterpret_cast<uint8_t*>(out);
        if (!enabled) {
            if (bytes > 0)
                std::memset(outBytes, 0, size_t(bytes));
        } else {
            const int frames = bytes / 4;
            int done = 0;
            bool rendered = false;
            do {
                const int piece = std::min(frames - done, blockFrames);
                rendered = mixPiece(out + 2 * done, piece);
                if (!rendered && piece > 0)
                    std::memset(outBytes + 4 * done, 0, size_t(piece) * 4);
                done += piece;
            } while (done < frames);
            if (!rendered && bytes > 4 * frames)
                std::memset(outBytes + 4 * frames, 0, size_t(bytes - 4 * frames));
        }
    }
    TProfiler::endCpu();
}

bool TAudioMixer::mixPiece(int16_t* out, int frames)
{
    bool rendered = false;
    for (TAudioBus* bus : buses) {
        if (!bus->enabled)
            continue;
        if (!rendered) {
            bus->render(mOutLeft, mOutRight, frames, mVoiceLeft, mVoiceRight);
            rendered = true;
            continue;
        }
        bus->render(mBusLeft, mBusRight, frames, mVoiceLeft, mVoiceRight);
        for (int i = 0; i < frames; i++) {
            mOutLeft[i] += mBusLeft[i];
            mOutRight[i] += mBusRight[i];
        }
    }
    if (!rendered && frames > 0) {
        std::memset(mOutLeft, 0, sizeof(float) * size_t(frames));
        std::memset(mOutRight, 0, sizeof(float) * size_t(frames));
    }
    // The master's effects and gain run even on silence, so that their state moves on.
    applyEffectsAndGain(mOutLeft, mOutRight, frames);
    if (!rendered)
        return false;
    for (int i = 0; i < frames; i++) {
        out[2 * i] = toSample(mOutLeft[i]);
        out[2 * i + 1] = toSample(mOutRight[i]);
    }
    return true;
}

void TAudioMixer::fillStreams()
{
    TScopedLock lock(mutex);
    for (TAudioBuffer* buffer : buffers) {
        if (buffer->referenced && buffer->source)
            buffer->fillStream();
    }
}

TAudioBuffer* TAudioMixer::loadFile(const TString& path, TAudioLoadGate* gate)
{
    // The file, else its scrambled twin; one longer than any sound is refused from its size, unread.
    LevelFile file;
    if (!file.open(LevelFileKind::Sound, path)) {
        if (gate && file.refused())
            gate->said = true;
        return nullptr;
    }
    // The scrambled twins of sounds are always Ogg Vorbis; they cannot be read from their end.
    const TString extension = file.scrambled() ? TString("ogg") : path.afterLast(".");
    const int64_t frames = !file.scrambled() && extension.toLower() == "ogg" ? oggFileFrames(file) : -1;
    return loadFromStream(file, int(file.size()), extension, path.c_str(), gate, frames);
}

TAudioBuffer* TAudioMixer::loadFromStream(TInputStream& stream, int size, const TString& extension,
                                          const char* name, TAudioLoadGate* gate, int64_t fileFrames)
{
    const TString kind = extension.toLower();
    TMemoryStream pcm;
    int rate = 0;
    int channels = 0;
    // Each refusal is one line, and the gate learns that it was said.
    const auto notLoaded = [&](const TString& reason) {
        printText(TString("Sound ") + name + " was not loaded: " + reason + "\n");
        if (gate)
            gate->said = true;
    };
    const auto rateRefused = [&](int fileRate) {
        if (fileRate >= minFileRate && fileRate <= maxFileRate)
            return false;
        notLoaded(TString("its rate of ") + fileRate + " Hz is outside " + minFileRate + " to " + maxFileRate + " Hz");
        return true;
    };
    const auto lengthRefused = [&]() {
        notLoaded(TString("it is longer than ") + maxDecodedSeconds + " seconds");
        return nullptr;
    };
    const auto allowedBytes = [&](int fileRate, int fileChannels) {
        return uint64_t(maxDecodedSeconds) * uint64_t(fileRate) * uint64_t(2 * fileChannels);
    };
    // The source bytes the decoding may write: the header's length when it tells one (checked against
    // the bound first), else one frame past the length allowed, so that a longer sound is told from one
    // of exactly that length without holding more than the budget. Then the gate, with what the buffer
    // made from that many bytes holds. False refuses the load.
    const auto admit = [&](int64_t frames, uint64_t& decodeBytes) {
        const uint64_t allowed = allowedBytes(rate, channels);
        decodeBytes = allowed + uint64_t(2 * channels);
        if (frames >= 0) {
            if (uint64_t(frames) > allowed / uint64_t(2 * channels)) {
                lengthRefused();
                return false;
            }
            decodeBytes = uint64_t(frames) * uint64_t(2 * channels);
        }
        const uint64_t framesIn = std::min(decodeBytes, allowed) / uint64_t(2 * channels);
        // The frames createBuffer makes of them, by its own float product: a holder charged this much
        // before the decode holds no more after it, and exactly that when the file decodes to its length.
        const float product = float(framesIn) * (float(outputRate) / float(rate));
        const int64_t held = int64_t(product) * 2 * channels;
        return !gate || gate->admit(held);
    };
    if ((kind == "wav" || kind == "ogg") && size < 0) {
        notLoaded("its size cannot be read (2 GB or more)");
        return nullptr;
    }
    if (kind == "wav") {
        TWavReader reader;
        if (!reader.open(&stream)) {
            notLoaded(reader.refusal);
            return nullptr;
        }
        if (rateRefused(reader.rate))
            return nullptr;
        rate = reader.rate;
        channels = reader.channels;
        // The data chunk's frames, but no more than the file holds after the header: a size field left
        // at its largest by a tool that wrote the samples as they came still loads what is there.
        // readAll delivers them as 16-bit samples, two bytes a channel.
        const int64_t present = std::max<int64_t>(int64_t(size) - int64_t(stream.bytesRead()), 0);
        // What lies past the data chunk is never read; a file that goes on far beyond it is not a sound
        // of this header's making.
        if (present - reader.bytesLeft > maxWavTrailingBytes) {
            notLoaded(TString("its file goes on for ") + (unsigned long)(present - reader.bytesLeft) +
                      " bytes past its data chunk, more than " + int(maxWavTrailingBytes));
            return nullptr;
        }
        const int64_t frames = std::min<int64_t>(reader.bytesLeft, present) / (channels * (reader.bits / 8));
        uint64_t decodeBytes = 0;
        if (!admit(frames, decodeBytes))
            return nullptr;
        reader.readAll(pcm, decodeBytes);
    } else if (kind == "ogg") {
        // Judged from its size and its first bytes: the header packets within their bounds, and the
        // setup header unpacked only once the sound is admitted, just before it is decoded.
        if (int64_t(size) > maxOggFileBytes) {
            notLoaded(TString("its file holds ") + size + " bytes, more than a sound of " + maxDecodedSeconds +
                      " seconds can need (" + int(maxOggFileBytes) + ")");
            return nullptr;
        }
        TVorbisDecoder decoder;
        if (!decoder.openHeaders(&stream, size)) {
            if (decoder.refusal.length() > 0)
                notLoaded(decoder.refusal);
            return nullptr;
        }
        if (rateRefused(decoder.getRate()))
            return nullptr;
        rate = decoder.getRate();
        channels = decoder.getChannels();
        uint64_t decodeBytes = 0;
        if (!admit(fileFrames, decodeBytes) || !decoder.startSynthesis())
            return nullptr;
        decoder.decodeAll(pcm, decodeBytes);
    } else {
        return nullptr;
    }
    if (pcm.size() > allowedBytes(rate, channels))
        return lengthRefused();
    return createBuffer(reinterpret_cast<const int16_t*>(pcm.data()), int(pcm.size()), rate, channels);
}
