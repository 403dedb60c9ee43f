/*
 * Builds the bus graph, then serves two kinds of sound on it: one-shots started at once on a voice
 * pool, and registered loops that update advances each drawn frame. A level sound passes through a
 * resolved path, a header check that charges its bytes, a decode on a worker, and a handover on
 * the main thread, which is where banks and loops gain buffers. Mutes, music requests and loudness
 * gather during a frame, and update applies and resets them. The lists of banks and loops hold
 * plain pointers, so an object must leave them before it is deleted. Teardown stops the decodes
 * first, then voices, buffers, mixer and device.
 */
#include "audio/SoundManager.h"

#include "audio/SoundLoadTask.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioDeviceSdl.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"
#include "core/data/LevelAccount.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/threads/TThreadPool.h"

#include <algorithm>

namespace {

// Takes every occurrence of item out of list; the last element moves into the hole.
template <class T, int N>
void removeAll(TArray<T*, N>& list, T* item)
{
    // The index stays put after a removal because the element moved into the hole has not been
    // tested yet: taking A out of [A, B, A] brings the last A to index 0, where the next pass
    // removes it too.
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

// Learns the bytes a load would hold once its file's header passed the bounds, and refuses it there: a
// look at the header that decodes nothing.
class HeaderGate : public TAudioLoadGate
{
public:
    bool admit(int64_t held) override
    {
        // Refusing after noting the size is what ends the load before any decoding; bytes still at
        // -1 afterwards means the file never got as far as this call.
        bytes = held;
        return false;
    }
    int64_t bytes = -1;
};

} // namespace

SoundManager::SoundManager(const SoundServices& services) : mServices(services) { build(new TAudioDeviceSdl()); }

SoundManager::SoundManager(TAudioDevice* output, const SoundServices& services) : mServices(services)
{
    build(output);
}

int64_t SoundManager::threadProcessorTicks() const
{
    // Either part can be absent: the device is null for a manager that only mixes when asked, and
    // the loading pool does not exist before the first level load.
    return (mDevice ? mDevice->pullProcessorTicks() : 0) + (mLoadPool ? mLoadPool->taskProcessorTicks() : 0);
}

TString SoundManager::levelId() const { return mServices.levelId ? *mServices.levelId : TString(); }

void SoundManager::build(TAudioDevice* output)
{
    mDevice = output;
    mMixer = new TAudioMixer(mDevice);
    mUiBus = mMixer->createBus();
    mWorldBus = mMixer->createBus();
    mMusicBus = mMixer->createBus();
    mAmbienceBus = mMixer->createBus();
    // One voice carries all music; changing track swaps its buffer rather than making another
    // voice.
    mMusicVoice = mMusicBus->createVoice();

    TReverbConfig config;
    config.decayTime = 1.0f;
    config.wet = 0.2f;
    config.preDelay = 0.1f;
    config.damping = 0.1f;
    mReverb = new TStereoReverb(config);
    // Each filter joins its bus at amount 0 and is moved later through the pointer kept here. The
    // manager owns these effects and deletes them itself, after the mixer.
    mReverb->amount = 0.0f;
    mWorldBus->addEffect(mReverb);
    mUnderwaterLowPass = new TStereoLowPass(TLowPassConfig{0.99f});
    mUnderwaterLowPass->amount = 0.0f;
    mWorldBus->addEffect(mUnderwaterLowPass);
    mCabinLowPass = new TStereoLowPass(TLowPassConfig{0.92f});
    mCabinLowPass->amount = 0.0f;
    mWorldBus->addEffect(mCabinLowPass);

    mWorldPool = new TAudioVoicePool(mWorldBus, 64);
    // Screens play on the world bus too, but from their own pool, so stopScreenSounds can silence
    // them without cutting other world sounds.
    mScreenPool = new TAudioVoicePool(mWorldBus, 4);
    mUiPool = new TAudioVoicePool(mUiBus, 8);

    mEnclosureLowPass = new TStereoLowPass(TLowPassConfig{0.9f});
    mEnclosureLowPass->amount = 0.0f;
    mAmbienceBus->addEffect(mEnclosureLowPass);

    // Every member gets its manager now, including those that are never loaded, so the pointer is
    // set whatever loadSounds does later.
    mBuiltIn.forEach([this](TAudioBank& bank) { bank.sounds = this; },
                     [this](TAudioLoop& loop) { loop.sounds = this; });
}

SoundManager::~SoundManager()
{
    // What is not decoded yet is never heard: shutting down waits only for the decodes running.
    for (LevelSoundLoad* load : mLevelLoads)
        load->dropped = true;
    // Must come before anything is freed: workers write into the load tasks, and the handover
    // inside still needs the banks and loops alive.
    waitForLoads();
    stopAll();
    // The voices go before the buffers they may be playing, which are released further down.
    delete mWorldPool;
    delete mScreenPool;
    delete mUiPool;
    mWorldPool = mScreenPool = mUiPool = nullptr;
    // The loads left are the interfaces' own, done now (waitForLoads): theirs to release and delete.
    mLevelLoads.clear();
    // A manager destroyed without a level unload still owns what its caches hold; the account may be
    // gone before it.
    freeLevelSounds(false);
    releaseAll();
    // Reaches the whole built-in set directly, whether or not a member was registered in the lists
    // that releaseAll has just emptied.
    mBuiltIn.forEach([](TAudioBank& bank) { bank.releaseBuffers(); }, [](TAudioLoop& loop) { loop.release(); });
    // The mixer was built on the device and its buses point at the effects, so it goes before all
    // of them.
    delete mMixer;
    mMixer = nullptr;
    delete mDevice;
    delete mReverb;
    delete mUnderwaterLowPass;
    delete mCabinLowPass;
    delete mEnclosureLowPass;
    delete mLoadPool;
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
    // The added 0.1 keeps d above zero for a sound exactly at the listener, so both divisions
    // below are defined and the pan stays within -0.6 to 0.6.
    const float d = length(v) + 0.1f;
    if (panOut) {
        TVec3 right = g_axisX;
        if (listener)
            listener->rotation.rotate(right, g_axisX);
        *panOut = 0.6f * dot(v * (1.0f / d), right);
    }
    // Full gain holds while d is within range, then falls with the square: with range 10, d = 20
    // gives 0.5 and a gain of 0.25.
    const float g = std::clamp(range / d, 0.0f, 1.0f);
    return g * g;
}

void SoundManager::noteLoudest(float volume, const TVec3& position)
{
    if (volume > mLoudestVolume) {
        mLoudestVolume = volume;
        mLoudestPosition = position;
    }
}

void SoundManager::setMasterVolume(float volume) { mMixer->volume = volume; }

void SoundManager::requestMute(float amount, bool music)
{
    // Requests do not add up: 0.3 and then 0.8 in one frame leave 0.8. Zero or a negative amount
    // changes nothing.
    if (amount > mMuteAmount)
        mMuteAmount = amount;
    if (music && amount > mMusicMuteAmount)
        mMusicMuteAmount = amount;
}

void SoundManager::playUiSound(TAudioBuffer* buffer, float volume, float pitch, float pan)
{
    if (mUiPool)
        mUiPool->play(buffer, volume, pitch, pan);
}

void SoundManager::loadBank(TAudioBank& bank, const TString& name)
{
    bank.load(*this, "snd/" + name);
    // Registration is what lets releaseAll find the bank; the list does not own the bank object,
    // only its buffers are released through it.
    mBanks.append(&bank);
}

void SoundManager::loadLoop(TAudioLoop& loop, const TString& name)
{
    loop.load(*this, dataPath(levelId(), "snd/" + name + ".ogg"));
    mLoops.append(&loop);
}

void SoundManager::loadBuffer(const TString& name)
{
    // A file that fails to load leaves no entry, so the list holds no nulls and releaseAll can
    // release each element untested.
    if (TAudioBuffer* buffer = mMixer->loadFile(dataPath(levelId(), "snd/" + name + ".ogg")))
        mLooseBuffers.append(buffer);
}

TString SoundManager::scriptSoundFile(const TString& name) const
{
    // The first file a bank tries: its numbered variants differ from it only in the last step, which
    // folding keeps as it is.
    const TString resolved = dataPath(levelId(), "snd/" + name + ".ogg");
    return resolved.length() > 0 ? foldPath(resolved) : TString();
}

int64_t SoundManager::chargeLevelFile(const TString& path, const char* what, bool* refused)
{
    if (refused)
        *refused = false;
    if (path.length() == 0)
        return -1;
    HeaderGate header;
    // The return value is ignored because the gate always refuses; the result wanted is the size
    // left in header.
    mMixer->loadFile(path, &header);
    if (header.bytes < 0) {
        if (refused)
            *refused = header.said;
        return -1;
    }
    // Without an account nothing is charged, yet the size is still returned, so a caller sees the
    // same result as after a successful charge.
    if (levelAccount() && !levelAccount()->charge(LevelAccount::Held::Sounds, header.bytes, what)) {
        if (refused)
            *refused = true;
        return -1;
    }
    return header.bytes;
}

void SoundManager::startLevelLoad(LevelSoundLoad* load)
{
    if (!mLoadPool)
        mLoadPool = new TThreadPool(loadWorkers);
    // Listed before it is queued, so the waits and the destructor can find the load from the
    // moment a worker may take it.
    mLevelLoads.append(load);
    mLoadPool->add(load);
}

bool SoundManager::finishLevelLoad(LevelSoundLoad* load, bool wait)
{
    if (wait)
        mLoadPool->wait(load);
    else if (!mLoadPool->isDone(load))
        return false;
    // From here the manager has no pointer to the load, and the caller must delete it.
    removeAll(mLevelLoads, load);
    return true;
}

void SoundManager::waitForLevelLoads(float seconds)
{
    const TTimer waited;
    for (;;) {
        bool running = false;
        for (LevelSoundLoad* load : mLevelLoads)
            running = running || !mLoadPool->isDone(load);
        // The time is tested after each look at the queue, so seconds of 0 checks once and never
        // sleeps. Loads held by an interface count as running here too, although the handover
        // below leaves them to their holder.
        if (!running || waited.getSeconds() >= seconds)
            break;
        sleepMs(1);
    }
    handOverLevelLoads(false);
}

void SoundManager::discardLevelLoad(LevelSoundLoad* load)
{
    // Set before the wait, so that files of this load not yet begun are skipped instead of decoded
    // and thrown away.
    load->dropped = true;
    finishLevelLoad(load, true);
    for (TAudioBuffer* buffer : load->buffers)
        buffer->release();
    delete load;
}

void SoundManager::handOverLevelLoads(bool wait)
{
    // Copied: finishing a load takes it out of the list.
    const TArray<LevelSoundLoad*> loads = mLevelLoads;
    for (LevelSoundLoad* load : loads) {
        // The order of the tests matters: a load with neither bank nor loop must not reach
        // finishLevelLoad, which would take it off the list before its holder asks for it.
        if ((!load->bank && !load->loop) || !finishLevelLoad(load, wait))
            continue;
        if (load->bank) {
            for (TAudioBuffer* buffer : load->buffers)
                load->bank->variants.append(buffer);
            // Cleared before the task is deleted; freeLevelSounds writes through pendingLoad and
            // would otherwise touch freed memory.
            load->bank->pendingLoad = nullptr;
        } else {
            // A loop takes one buffer. When nothing decoded it adopts null, and the load still
            // counts as finished.
            load->loop->adopt(load->buffers.empty() ? nullptr : load->buffers[0]);
            load->loop->pendingLoad = nullptr;
        }
        delete load;
    }
}

TAudioBank* SoundManager::getScriptSound(const TString& name)
{
    const TString file = scriptSoundFile(name);
    // Names that resolve to no file all have the empty key, so they share a single entry and use
    // up one place of the limit.
    if (auto* found = mScriptSounds.find(file))
        return found->value;
    if (mScriptSounds.count() >= maxScriptSounds) {
        sayOnce(mScriptSoundsRefusalSaid, TString("Sound: the level's scripts name ") + maxScriptSounds +
                                             " sounds already; refused: " + name);
        return nullptr;
    }
    auto* bank = new TAudioBank();
    bank->loadFile(*this, file, "snd/" + name, "LoadSound");
    // The cache owns the bank, while mBanks only refers to it; freeLevelSounds undoes both.
    mBanks.append(bank);
    bank->minInterval = 0.01f;
    bool existed = false;
    mScriptSounds.insert({file, bank}, existed);
    return bank;
}

TAudioLoop* SoundManager::getScriptLoop(const TString& name)
{
    const TString file = scriptSoundFile(name);
    if (auto* found = mScriptLoops.find(file))
        return found->value;
    if (mScriptLoops.count() >= maxScriptLoops) {
        sayOnce(mScriptLoopsRefusalSaid, TString("Sound: the level's scripts name ") + maxScriptLoops +
                                            " loops already; refused: " + name);
        return nullptr;
    }
    auto* loop = new TAudioLoop();
    // The count was tested before this point, so a refused name costs neither a header read nor a
    // charge.
    loop->load(*this, file, "LoadLoop");
    mLoops.append(loop);
    bool existed = false;
    mScriptLoops.insert({file, loop}, existed);
    return loop;
}

bool SoundManager::admitScriptPlay()
{
    // The count restarts in update, so plays from several fixed steps before one drawn frame share
    // the same allowance.
    if (mScriptPlaysThisFrame < maxScriptPlaysPerFrame) {
        mScriptPlaysThisFrame++;
        return true;
    }
    sayOnce(mScriptPlaysRefusalSaid, TString("Sound: scripts played ") + maxScriptPlaysPerFrame +
                                        " sounds in one frame; the rest are not played");
    return false;
}

void SoundManager::playBuffer(TAudioBuffer* buffer, float range, const TVec3& position, float volume)
{
    if (!buffer)
        return;
    float pan = 0.0f;
    const float g = attenuate(position, range, &pan);
    // Gain and pan are worked out once, at the start; a one-shot already playing does not follow
    // later moves of the listener or its source.
    mWorldPool->play(buffer, g * volume, 1.0f, pan);
}

void SoundManager::playScreenSound(TAudioBuffer* buffer, float range, const TVec3& position, float volume)
{
    if (!buffer)
        return;
    float pan = 0.0f;
    const float g = attenuate(position, range, &pan);
    mScreenPool->play(buffer, g * volume, 1.0f, pan);
}

void SoundManager::stopScreenSounds() { mScreenPool->stopAll(); }

void SoundManager::beginFixedStep()
{
    for (TAudioLoop* loop : mLoops)
        loop->clearFixedRequest();
}

void SoundManager::update(const SoundFrame& frame)
{
    // Done first so that a loop whose buffer arrives now can already use it in the loop updates
    // further down.
    handOverLevelLoads(false);
    mScriptPlaysThisFrame = 0;
    // The finished frame's loudest sound is moved aside before the reset, so readers see a
    // complete result while the new frame gathers its own.
    mLastLoudestVolume = mLoudestVolume;
    mLastLoudestPosition = mLoudestPosition;
    mLoudestVolume = 0.0f;
    mLoudestPosition = TVec3();

    // The options come from the user's file, where "nan" and "inf" read as numbers: held to 0..10.
    const float sound = clampVolume(frame.soundVolume / 100.0f, 10.0f);
    const float ambience = clampVolume(frame.ambienceVolume / 100.0f, 10.0f);
    float music = clampVolume(frame.musicVolume / 100.0f, 10.0f);
    mAmbienceVolume = ambience;
    float worldGain = sound;
    if (mMuteAmount > 0.0f) {
        // With sound at 100, ambience at 50 and a mute of 0.25, keep is 0.75, the world gain 0.75
        // and the ambience volume 0.375. A mute above 1 is held to silence.
        const float keep = clampVolume(1.0f - mMuteAmount, 1.0f);
        worldGain = keep * sound;
        mAmbienceVolume = keep * ambience;
        mMuteAmount = 0.0f;
    }
    if (mMusicMuteAmount > 0.0f) {
        music *= clampVolume(1.0f - mMusicMuteAmount, 1.0f);
        mMusicMuteAmount = 0.0f;
    }

    if (mMusicRequested) {
        // Cleared before acting, so one request is carried out once.
        mMusicRequested = false;
        if (mRequestedMusic.length() == 0)
            stopMusic();
        else
            playMusic(mRequestedMusic);
    }

    mMusicBus->volume = clampVolume(music, 10.0f);
    mUiBus->volume = clampVolume(sound, 10.0f);
    mWorldBus->volume = clampVolume(worldGain, 10.0f);
    // The stronger of the two shelters wins rather than both multiplying: full enclosure leaves
    // 0.5, and a filter amount of 0.8 lowers that to 0.2.
    const float shelter = std::min(1.0f - 0.5f * mEnclosure, 1.0f - float(mUnderwaterLowPass->amount));
    mAmbienceBus->volume = clampVolume(shelter * sound * mAmbienceVolume, 10.0f);

    // At zero volume the voice is stopped but the buffer kept, so raising the option again starts
    // the music without reopening the file.
    if (music == 0.0f && mMusicVoice->playing)
        mMusicVoice->stop();
    else if (music > 0.0f && !mMusicVoice->playing && mMusicBuffer)
        mMusicVoice->play();

    const float target = frame.underwater ? 1.0f : 0.0f;
    const float amount = mUnderwaterLowPass->amount;
    // Moves at most 0.1 a drawn frame, so a full change takes about ten frames and stops exactly
    // on the target.
    mUnderwaterLowPass->amount = amount + std::clamp(target - amount, -0.1f, 0.1f);

    for (TAudioLoop* loop : mLoops)
        loop->update();

    if (frame.playState)
        updateAcoustics(frame);
}

void SoundManager::requestMusic(const TString& path)
{
    mRequestedMusic = path;
    mMusicRequested = true;
}

void SoundManager::stopMusic()
{
    // Dropped even when no music is loaded, hence before the early return; otherwise a request
    // made earlier in the frame would start music after the stop.
    mMusicRequested = false;
    // A stream whose buffer was refused (by the mixer or the level's account) is freed too.
    if (!mMusicBuffer && !mMusicStream)
        return;
    mMusicVoice->stop();
    // The voice lets go of the buffer before the buffer is released, so it never refers to a freed
    // one.
    mMusicVoice->setBuffer(nullptr);
    if (mMusicBuffer)
        mMusicBuffer->release();
    mMusicBuffer = nullptr;
    if (levelAccount())
        levelAccount()->release(LevelAccount::Held::Sounds, mMusicCharged);
    mMusicCharged = 0;
    // The buffer was released first: the streaming thread no longer reaches the decoder.
    delete mMusicStream;
    mMusicStream = nullptr;
    mMusicPath = TString();
}

void SoundManager::stopAll()
{
    stopMusic();
    for (TAudioLoop* loop : mLoops)
        loop->stop();
}

void SoundManager::releaseAll()
{
    // Only buffers are released here; the banks and loops themselves belong to the built-in set,
    // the caches or their holders. With the lists emptied, update no longer advances those loops.
    for (TAudioBank* bank : mBanks)
        bank->releaseBuffers();
    mBanks.clear();
    for (TAudioLoop* loop : mLoops)
        loop->release();
    mLoops.clear();
    for (TAudioBuffer* buffer : mLooseBuffers)
        buffer->release();
    mLooseBuffers.clear();
}

void SoundManager::freeLevelSounds(bool giveBack)
{
    // Every decode not yet begun is dropped before the first wait, so that the workers do not take up
    // the next one while a freed bank waits for its own.
    for (auto& pair : mScriptSounds) {
        // A null pendingLoad means the decode was already handed over or never queued.
        if (pair.value->pendingLoad)
            pair.value->pendingLoad->dropped = true;
    }
    for (auto& pair : mScriptLoops) {
        if (pair.value->pendingLoad)
            pair.value->pendingLoad->dropped = true;
    }
    int64_t scriptBytes = 0;
    for (AmbienceSound* sound : mAmbienceSounds) {
        // Unregistered before the delete, since update and beginFixedStep walk mLoops and would
        // follow a dangling pointer.
        removeAll(mLoops, &sound->loop);
        delete sound;
    }
    mAmbienceSounds.clear();
    for (auto& pair : mVehicleSounds) {
        VehicleSoundSet* set = pair.value;
        removeAll(mLoops, &set->idle);
        removeAll(mLoops, &set->drive);
        removeAll(mBanks, &set->ignition);
        removeAll(mBanks, &set->turnOff);
        delete set;
    }
    mVehicleSounds.clear();
    for (auto& pair : mScriptSounds) {
        // Read before the bank is deleted; the charges are summed and given back in one release
        // after both caches are empty.
        scriptBytes += pair.value->chargedBytes;
        removeAll(mBanks, pair.value);
        delete pair.value;
    }
    mScriptSounds.clear();
    for (auto& pair : mScriptLoops) {
        scriptBytes += pair.value->chargedBytes;
        removeAll(mLoops, pair.value);
        delete pair.value;
    }
    mScriptLoops.clear();
    if (giveBack && levelAccount())
        levelAccount()->release(LevelAccount::Held::Sounds, scriptBytes);
    mScriptSoundsRefusalSaid = mScriptLoopsRefusalSaid = mScriptPlaysRefusalSaid = false;
    // Advanced once the caches are empty, so a holder comparing generations learns that its
    // pointer is stale.
    mScriptGeneration++;
}

void SoundManager::unloadLevelSounds()
{
    mReverb->amount = 0.0f;
    freeLevelSounds(true);
    // The music plays on, but no longer as the level's: its bytes go back with the level's sounds.
    if (levelAccount())
        levelAccount()->release(LevelAccount::Held::Sounds, mMusicCharged);
    // Zeroed so that a later stopMusic gives back 0 instead of returning the same bytes twice.
    mMusicCharged = 0;
}
