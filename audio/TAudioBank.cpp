/*
 * Fills a bank with variants and decides which of them, if any, answers a play. Loading either
 * decodes at once or, for charged sounds, only charges the files and leaves their decode to a
 * LevelSoundLoad. A play then runs through attenuation, pick and a voice pool, and pick both tests
 * the interval and records the accepted play that the next one is measured against. Until a load
 * has set the manager, plays do nothing.
 */
#include "audio/TAudioBank.h"

#include "audio/SoundLoadTask.h"
#include "audio/SoundManager.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoicePool.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/math/TVec3.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <algorithm>

namespace {

// Gains at or below this are not worth a voice.
constexpr float AudibleGain = 0.01f;

} // namespace

TAudioBank::~TAudioBank() { releaseBuffers(); }

void TAudioBank::load(SoundManager& manager, const TString& path)
{
    loadFile(manager, dataPath(manager.levelId(), path + ".ogg"), path, nullptr);
}

void TAudioBank::loadFile(SoundManager& manager, const TString& file, const TString& label, const char* chargedAs)
{
    releaseBuffers();
    sounds = &manager;
    if (file.length() == 0) {
        printText("Couldn't find sound bank " + label + "\n");
        return;
    }
    if (!chargedAs) {
        if (TAudioBuffer* whole = manager.mMixer->loadFile(file)) {
            variants.append(whole);
        } else {
            const TString stem = file.substr(0, file.length() - 4);
            for (int i = 0;; i++) {
                TAudioBuffer* variant = manager.mMixer->loadFile(stem + i + ".ogg");
                if (!variant)
                    break;
                variants.append(variant);
            }
        }
        if (variants.empty())
            printText("Couldn't find sound bank " + label + "\n");
        return;
    }
    // The variants are judged and charged here, in order, and decoded on the loading pool.
    auto* load = new LevelSoundLoad(*manager.mMixer);
    bool refused = false;
    // Adds a variant only if its charge is accepted. A negative size means missing or refused, and
    // refused tells the two apart; files and charges grow together because LevelSoundLoad::run
    // reads them by one index.
    const auto addVariant = [&](const TString& variant) {
        const int64_t bytes = manager.chargeLevelFile(variant, chargedAs, &refused);
        if (bytes < 0)
            return false;
        load->files.append(variant);
        load->charges.append(bytes);
        return true;
    };
    // Numbered variants are tried only if the plain file is missing; a refusal ends the search.
    if (!addVariant(file) && !refused) {
        const TString stem = file.substr(0, file.length() - 4);
        for (int i = 0; addVariant(stem + i + ".ogg"); i++) {
        }
    }
    if (load->files.empty()) {
        delete load;
        if (!refused)
            printText("Couldn't find sound bank " + label + "\n");
        return;
    }
    chargedBytes = load->charged();
    load->bank = this;
    pendingLoad = load;
    manager.startLevelLoad(load);
}

int32_t TAudioBank::frameCount() const
{
    const SoundWorld* world = sounds ? sounds->world() : nullptr;
    return world ? world->frameCount() : 0;
}

float TAudioBank::elapsed(float volume) const
{
    // A much louder sound may break through the interval: after a play at 0.2, one at 0.5 passes
    // at once while one at 0.3 has to wait.
    if (volume > 2.0f * lastVolume)
        return minInterval;
    const SoundWorld* world = sounds ? sounds->world() : nullptr;
    const int32_t frame = frameCount();
    const float step = world ? world->stepLength() : 1.0f / 60.0f;
    // At 1/60 per step, 11 frames make 0.183 seconds, still too soon for the default interval of
    // 0.2.
    return float(frame - lastFrame) * step;
}

void TAudioBank::accept(int index, float volume)
{
    lastIndex = index;
    lastVolume = volume;
    lastFrame = frameCount();
}

TAudioBuffer* TAudioBank::pick(float volume)
{
    const int count = variants.count();
    const float seconds = elapsed(volume);
    // A negative time means the frame count restarted with a state switch: accept.
    if (count == 0 || (seconds < minInterval && seconds >= 0.0f))
        return nullptr;
    int index = randomInt(0, count);
    // Draws again until the variant differs from the last; the count test keeps a bank with one
    // variant from looping forever.
    while (index == lastIndex && count > 1)
        index = randomInt(0, count);
    accept(index, volume);
    return variants[index];
}

TAudioBuffer* TAudioBank::pickIndex(int index, float volume)
{
    if (index < 0 || index >= variants.count())
        return nullptr;
    const float seconds = elapsed(volume);
    if (seconds < minInterval)
        return nullptr;
    // lastIndex is left alone, so a variant chosen by number does not affect which one pick avoids
    // next.
    lastVolume = volume;
    lastFrame = frameCount();
    return variants[index];
}

void TAudioBank::play(const TVec3& position, float volume, float pitch, bool trackLoudest)
{
    if (!sounds)
        return;
    float pan = 0.0f;
    const float g = SoundManager::clampVolume(sounds->attenuate(position, range, &pan) * volume, 1.0f);
    // Picked before the gain is tested, so a play too faint for a voice still uses up the interval
    // and can still be noted as the loudest.
    TAudioBuffer* buffer = pick(g);
    if (!buffer)
        return;
    if (trackLoudest)
        sounds->noteLoudest(volume * buffer->peak, position);
    if (g > AudibleGain)
        sounds->mWorldPool->play(buffer, g, pitch, pan);
}

void TAudioBank::playLocal(float volume)
{
    if (!sounds)
        return;
    if (TAudioBuffer* buffer = pick(volume))
        sounds->mUiPool->play(buffer, volume, 1.0f, 0.0f);
}

void TAudioBank::releaseBuffers()
{
    // The load points back at this bank, so it is discarded before the bank is emptied or
    // destroyed.
    if (pendingLoad) {
        sounds->discardLevelLoad(pendingLoad);
        pendingLoad = nullptr;
    }
    chargedBytes = 0;
    for (TAudioBuffer* buffer : variants)
        buffer->release();
    variants.clear();
}
