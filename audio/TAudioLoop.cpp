/*
 * Turns requests for a looping sound into the gain and pan of one voice. Callers ask through play
 * or requestGain, the loudest request is kept, and update moves the voice towards it in limited
 * steps, starting and stopping it as needed. The sound comes from a decoded buffer, from one
 * handed over later through adopt, or from a decoder that streams. Each load begins with release,
 * so a loop can be loaded again.
 */
#include "audio/TAudioLoop.h"

#include "audio/SoundLoadTask.h"
#include "audio/SoundManager.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "core/math/TVec3.h"
#include "core/system/Print.h"

#include <algorithm>

namespace {

// Requests below this gain are not worth a voice.
constexpr float AudibleGain = 0.01f;
// A fade below this stops the voice.
constexpr float SilentGain = 0.001f;

} // namespace

TAudioLoop::~TAudioLoop() { release(); }

bool TAudioLoop::load(SoundManager& manager, const TString& path)
{
    return load(manager, path, nullptr);
}

// With chargedAs, true means only that the decode was started: the voice has no buffer until
// adopt. After a failure the voice remains, without a buffer, until release.
bool TAudioLoop::load(SoundManager& manager, const TString& path, const char* chargedAs)
{
    release();
    sounds = &manager;
    voice = sounds->mWorldBus->createVoice();
    voice->loop = true;
    voice->volume = 0.0f;
    if (chargedAs) {
        bool refused = false;
        const int64_t bytes = sounds->chargeLevelFile(path, chargedAs, &refused);
        if (bytes < 0) {
            if (!refused)
                printText("Couldn't find sound loop: " + path + "\n");
            return false;
        }
        auto* load = new LevelSoundLoad(*sounds->mMixer);
        load->files.append(path);
        load->charges.append(bytes);
        load->loop = this;
        chargedBytes = bytes;
        pendingLoad = load;
        sounds->startLevelLoad(load);
        return true;
    }
    buffer = sounds->mMixer->loadFile(path);
    if (!buffer) {
        printText("Couldn't find sound loop: " + path + "\n");
        return false;
    }
    voice->setBuffer(buffer);
    return true;
}

// The loop owns the buffer from here on and gives it up in release.
void TAudioLoop::adopt(TAudioBuffer* decoded)
{
    buffer = decoded;
    if (voice)
        voice->setBuffer(buffer);
}

bool TAudioLoop::loadStreaming(SoundManager& manager, const TString& path, TAudioBus* bus)
{
    release();
    sounds = &manager;
    voice = (bus ? bus : sounds->mWorldBus)->createVoice();
    auto* decoder = new TAudioFileStreamDecoder<TVorbisDecoder>();
    TAudioBuffer* streamed = nullptr;
    if (decoder->open(path, true))
        streamed = sounds->mMixer->createStreamBuffer(decoder, decoder->decoder.getRate(), decoder->decoder.getChannels());
    if (!streamed) {
        // A file refused by its size has said so.
        const bool said = decoder->file.refused();
        // The decoder is still owned here because no stream buffer was made; its refusal had to be
        // read before this.
        delete decoder;
        if (!said)
            printText("Couldn't find sound loop: " + path + "\n");
        return false;
    }
    stream = decoder;
    buffer = streamed;
    voice->setBuffer(buffer);
    voice->volume = 0.0f;
    return true;
}

void TAudioLoop::play(const TVec3& position, float volume, bool trackLoudest)
{
    if (volume == 0.0f || !sounds)
        return;
    // Noted at the unattenuated volume and before the audibility test, so a distant loop can count
    // too.
    if (trackLoudest)
        sounds->noteLoudest(volume * (buffer ? buffer->peak : 0.0f), position);
    float p = 0.0f;
    const float g = SoundManager::clampVolume(sounds->attenuate(position, range, &p) * volume, 1.0f);
    if (g < AudibleGain)
        return;
    requestGain(g, p);
}

void TAudioLoop::requestGain(float g, float p)
{
    // Written as a negation so that a gain that is not a number is turned away as well.
    if (!(g >= AudibleGain))
        return;
    const SoundWorld* world = sounds ? sounds->world() : nullptr;
    if (world && world->inFixedStep()) {
        // Requests do not add up: 0.3 and 0.5 leave 0.5, together with the pan of the louder one.
        if (g > requestFixed) {
            requestFixed = g;
            requestPanFixed = p;
        }
    } else if (g > request) {
        request = g;
        requestPan = p;
    }
}

void TAudioLoop::update()
{
    const bool frameWins = request > requestFixed;
    const float targetGain = frameWins ? request : requestFixed;
    const float targetPan = frameWins ? requestPan : requestPanFixed;
    // With a fadeStep of 0.3 a target of 1 is reached through 0.3, 0.6, 0.9 and 1.
    gain += std::clamp(targetGain - gain, -fadeStep, fadeStep);
    pan += std::clamp(targetPan - pan, -fadeStep, fadeStep);
    if (voice) {
        if (gain >= SilentGain) {
            voice->volume = std::clamp(gain, 0.0f, 10.0f);
            voice->pan = std::clamp(pan, -1.0f, 1.0f);
            if (!voice->playing)
                voice->play();
        } else {
            voice->volume = 0.0f;
            if (voice->playing)
                voice->stop();
        }
    }
    // Only the frame's request ends here. The fixed step's stays, so a drawn frame without a step
    // does not make the loop dip.
    request = 0.0f;
}

// Cuts the sound without a fade and drops both requests, so the next one fades in from 0.
void TAudioLoop::stop()
{
    gain = 0.0f;
    request = 0.0f;
    requestFixed = 0.0f;
    if (voice)
        voice->stop();
}

void TAudioLoop::release()
{
    if (pendingLoad) {
        sounds->discardLevelLoad(pendingLoad);
        pendingLoad = nullptr;
    }
    chargedBytes = 0;
    if (voice) {
        voice->stop();
        // The voice lets go of the buffer before the buffer is released, and the decoder goes
        // last. Clearing the pointers makes a second release harmless.
        voice->setBuffer(nullptr);
        voice->destroy();
        voice = nullptr;
    }
    if (buffer)
        buffer->release();
    buffer = nullptr;
    // The buffer was released first: the streaming thread no longer reaches the decoder.
    delete stream;
    stream = nullptr;
}
