#include "audio/SoundManager.h"

#include "audio/SoundLoadTask.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioDeviceSdl.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"
#include "core/files/DataPath.h"
#include "core/system/Print.h"

#include <algorithm>

namespace {

// Takes every occurrence of item out of list; the last element moves into the hole.
template <class T, int N>
void removeAll(TArray<T*, N>& list, T* item)
{
    for (int i = 0; i < list.count();) {
        if (list[i] == item)
            list.removeAt(i, false);
        else
            i++;
    }
}

// Prints line the first time only: a script that keeps asking past a limit gets one line, not one a call.
void sayOnce(bool& said, const TString& line)
{
    if (!said)
        printText(line + "\n");
    said = true;
}

} // namespace

SoundManager::SoundManager(const SoundServices& services) : mServices(services) { build(new TAudioDeviceSdl()); }

SoundManager::SoundManager(TAudioDevice* output, const SoundServices& services) : mServices(services)
{
    build(output);
}

TString SoundManager::levelId() const { return mServices.levelId ? *mServices.levelId : TString(); }

void SoundManager::build(TAudioDevice* output)
{
    device = output;
    mixer = new TAudioMixer(device);
    uiBus = mixer->createBus();
    worldBus = mixer->createBus();
    musicBus = mixer->createBus();
    ambienceBus = mixer->createBus();
    musicVoice = musicBus->createVoice();

    TReverbConfig config;
    config.decayTime = 1.0f;
    config.wet = 0.2f;
    config.preDelay = 0.1f;
    config.damping = 0.1f;
    reverb = new TStereoReverb(config);
    reverb->amount = 0.0f;
    worldBus->addEffect(reverb);
    underwaterLowPass = new TStereoLowPass(TLowPassConfig{0.99f});
    underwaterLowPass->amount = 0.0f;
    worldBus->addEffect(underwaterLowPass);
    cabinLowPass = new TStereoLowPass(TLowPassConfig{0.92f});
    cabinLowPass->amount = 0.0f;
    worldBus->addEffect(cabinLowPass);

    worldPool = new TAudioVoicePool(worldBus, 64);
    screenPool = new TAudioVoicePool(worldBus, 4);
    uiPool = new TAudioVoicePool(uiBus, 8);

    enclosureLowPass = new TStereoLowPass(TLowPassConfig{0.9f});
    enclosureLowPass->amount = 0.0f;
    ambienceBus->addEffect(enclosureLowPass);

    builtIn.forEach([this](TAudioBank& bank) { bank.sounds = this; }, [this](TAudioLoop& loop) { loop.sounds = this; });
}

SoundManager::~SoundManager()
{
    waitForLoads();
    stopAll();
    delete worldPool;
    delete screenPool;
    delete uiPool;
    worldPool = screenPool = uiPool = nullptr;
    // A manager destroyed without a level unload still owns what its caches hold.
    freeLevelSounds();
    releaseAll();
    builtIn.forEach([](TAudioBank& bank) { bank.releaseBuffers(); }, [](TAudioLoop& loop) { loop.release(); });
    delete mixer;
    mixer = nullptr;
    delete device;
    delete reverb;
    delete underwaterLowPass;
    delete cabinLowPass;
    delete enclosureLowPass;
}

float SoundManager::clampVolume(float v, float max)
{
    // Written so that NaN fails the first test.
    return v > 0.0f ? std::min(v, max) : 0.0f;
}

float SoundManager::attenuate(const TVec3& position, float range, float* panOut) const
{
    const TTransform* listener = world() ? world()->listener() : nullptr;
    const TVec3 v = position - (listener ? listener->position : TVec3());
    const float d = length(v) + 0.1f;
    if (panOut) {
        TVec3 right = g_axisX;
        if (listener)
            listener->rotation.rotate(right, g_axisX);
        *panOut = 0.6f * dot(v * (1.0f / d), right);
    }
    const float g = std::clamp(range / d, 0.0f, 1.0f);
    return g * g;
}

void SoundManager::noteLoudest(float volume, const TVec3& position)
{
    if (volume > loudestVolume) {
        loudestVolume = volume;
        loudestPosition = position;
    }
}

void SoundManager::loadBank(TAudioBank& bank, const TString& name)
{
    bank.load(*this, "snd/" + name);
    banks.append(&bank);
}

void SoundManager::loadLoop(TAudioLoop& loop, const TString& name)
{
    loop.load(*this, dataPath(levelId(), "snd/" + name + ".ogg"));
    loops.append(&loop);
}

void SoundManager::loadBuffer(const TString& name)
{
    if (TAudioBuffer* buffer = mixer->loadFile(dataPath(levelId(), "snd/" + name + ".ogg")))
        looseBuffers.append(buffer);
}

TAudioBank* SoundManager::getScriptSound(const TString& name)
{
    if (auto* found = scriptSounds.find(name))
        return found->value;
    if (scriptSounds.count() >= maxScriptSounds) {
        sayOnce(scriptSoundsRefusalSaid, TString("Sound: the level's scripts name ") + maxScriptSounds +
                                             " sounds already; refused: " + name);
        return nullptr;
    }
    auto* bank = new TAudioBank();
    loadBank(*bank, name);
    bank->minInterval = 0.01f;
    bool existed = false;
    scriptSounds.insert({name, bank}, existed);
    return bank;
}

TAudioLoop* SoundManager::getScriptLoop(const TString& name)
{
    if (auto* found = scriptLoops.find(name))
        return found->value;
    if (scriptLoops.count() >= maxScriptLoops) {
        sayOnce(scriptLoopsRefusalSaid, TString("Sound: the level's scripts name ") + maxScriptLoops +
                                            " loops already; refused: " + name);
        return nullptr;
    }
    auto* loop = new TAudioLoop();
    loadLoop(*loop, name);
    bool existed = false;
    scriptLoops.insert({name, loop}, existed);
    return loop;
}

bool SoundManager::admitScriptPlay()
{
    if (scriptPlaysThisFrame < maxScriptPlaysPerFrame) {
        scriptPlaysThisFrame++;
        return true;
    }
    sayOnce(scriptPlaysRefusalSaid, TString("Sound: scripts played ") + maxScriptPlaysPerFrame +
                                        " sounds in one frame; the rest are not played");
    return false;
}

void SoundManager::playBuffer(TAudioBuffer* buffer, float range, const TVec3& position, float volume)
{
    if (!buffer)
        return;
    float pan = 0.0f;
    const float g = attenuate(position, range, &pan);
    worldPool->play(buffer, g * volume, 1.0f, pan);
}

void SoundManager::playScreenSound(TAudioBuffer* buffer, float range, const TVec3& position, float volume)
{
    if (!buffer)
        return;
    float pan = 0.0f;
    const float g = attenuate(position, range, &pan);
    screenPool->play(buffer, g * volume, 1.0f, pan);
}

void SoundManager::stopScreenSounds() { screenPool->stopAll(); }

void SoundManager::beginFixedStep()
{
    for (TAudioLoop* loop : loops)
        loop->clearFixedRequest();
}

void SoundManager::update(const SoundFrame& frame)
{
    scriptPlaysThisFrame = 0;
    lastLoudestVolume = loudestVolume;
    lastLoudestPosition = loudestPosition;
    loudestVolume = 0.0f;
    loudestPosition = TVec3();

    // The options come from the user's file, where "nan" and "inf" read as numbers: held to 0..10.
    const float sound = clampVolume(frame.soundVolume / 100.0f, 10.0f);
    const float ambience = clampVolume(frame.ambienceVolume / 100.0f, 10.0f);
    float music = clampVolume(frame.musicVolume / 100.0f, 10.0f);
    ambienceVolume = ambience;
    float worldGain = sound;
    if (muteAmount > 0.0f) {
        const float keep = clampVolume(1.0f - muteAmount, 1.0f);
        worldGain = keep * sound;
        ambienceVolume = keep * ambience;
        muteAmount = 0.0f;
    }
    if (musicMuteAmount > 0.0f) {
        music *= clampVolume(1.0f - musicMuteAmount, 1.0f);
        musicMuteAmount = 0.0f;
    }

    if (musicRequested) {
        musicRequested = false;
        if (requestedMusic.length() == 0)
            stopMusic();
        else
            playMusic(requestedMusic);
    }

    musicBus->volume = clampVolume(music, 10.0f);
    uiBus->volume = clampVolume(sound, 10.0f);
    worldBus->volume = clampVolume(worldGain, 10.0f);
    const float shelter = std::min(1.0f - 0.5f * enclosure, 1.0f - float(underwaterLowPass->amount));
    ambienceBus->volume = clampVolume(shelter * sound * ambienceVolume, 10.0f);

    if (music == 0.0f && musicVoice->playing)
        musicVoice->stop();
    else if (music > 0.0f && !musicVoice->playing && musicBuffer)
        musicVoice->play();

    const float target = frame.underwater ? 1.0f : 0.0f;
    const float amount = underwaterLowPass->amount;
    underwaterLowPass->amount = amount + std::clamp(target - amount, -0.1f, 0.1f);

    for (TAudioLoop* loop : loops)
        loop->update();

    if (frame.playState)
        updateAcoustics(frame);
}

void SoundManager::requestMusic(const TString& path)
{
    requestedMusic = path;
    musicRequested = true;
}

void SoundManager::stopMusic()
{
    musicRequested = false;
    if (!musicVoice->buffer)
        return;
    musicVoice->stop();
    musicVoice->setBuffer(nullptr);
    musicBuffer->release();
    musicBuffer = nullptr;
    // The buffer was released first: the streaming thread no longer reaches the decoder.
    delete musicStream;
    musicStream = nullptr;
    musicPath = TString();
}

void SoundManager::stopAll()
{
    stopMusic();
    for (TAudioLoop* loop : loops)
        loop->stop();
}

void SoundManager::releaseAll()
{
    for (TAudioBank* bank : banks)
        bank->releaseBuffers();
    banks.clear();
    for (TAudioLoop* loop : loops)
        loop->release();
    loops.clear();
    for (TAudioBuffer* buffer : looseBuffers)
        buffer->release();
    looseBuffers.clear();
}

void SoundManager::freeLevelSounds()
{
    for (AmbienceSound* sound : ambienceSounds) {
        removeAll(loops, &sound->loop);
        delete sound;
    }
    ambienceSounds.clear();
    for (auto& pair : vehicleSounds) {
        VehicleSoundSet* set = pair.value;
        removeAll(loops, &set->idle);
        removeAll(loops, &set->drive);
        removeAll(banks, &set->ignition);
        removeAll(banks, &set->turnOff);
        delete set;
    }
    vehicleSounds.clear();
    for (auto& pair : scriptSounds) {
        removeAll(banks, pair.value);
        delete pair.value;
    }
    scriptSounds.clear();
    for (auto& pair : scriptLoops) {
        removeAll(loops, pair.value);
        delete pair.value;
    }
    scriptLoops.clear();
    scriptSoundsRefusalSaid = scriptLoopsRefusalSaid = scriptPlaysRefusalSaid = false;
    scriptGeneration++;
}

void SoundManager::unloadLevelSounds()
{
    reverb->amount = 0.0f;
    freeLevelSounds();
}
