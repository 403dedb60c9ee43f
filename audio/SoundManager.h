// audio/SoundManager.h
// The game's sound front end, owned by the Game, which gives it its services at construction and a view
// of each drawn frame at update, and answers the questions of its SoundWorld (audio/SoundWorld.h). It
// builds the audio engine (output device, mixer, the UI, world, music and ambience buses in that mixing
// order, the world bus's reverb and under-water and cabin low-passes, the ambience bus's enclosure
// low-pass, and the world, screen and UI voice pools) and offers banks (one-shots) and loops (requested
// every frame) on top; the built-in set of them is builtIn(). Once per drawn frame update carries out the
// scripts' last music request, applies the volume options and mutes, fades the under-water filter,
// updates every registered loop and, in the play state, the acoustics. The built-in sound set, vehicle
// sets, music, ambience and the acoustic probes are in SoundManagerSets.cpp.
// The engine and the state are private: the rest of the game plays through the banks and loops and the
// few calls below; TAudioBank and TAudioLoop, the manager's own parts, play on its pools and buses as
// friends, and tests read the state through the one other friend, SoundManagerTestAccess (tests/support).
// What a level's scripts make it hold (the script caches' sounds and loops, by their files resolved and
// folded, and the music they ask for) is charged to the level's account (SoundServices) in bytes before
// it is decoded, and given back when it is freed or the level's sounds are unloaded.
// Script references: unloadLevelSounds frees the script caches' banks and loops and then advances
// scriptGeneration; a holder keeps the name and the generation it fetched at, and fetches again through
// getScriptSound / getScriptLoop when the generation moved on, so it never plays freed memory.
// Threads: main thread; the loads of loadSounds run on the services' pool until waitForLoads, the decodes
// of a level's sounds on the manager's loading pool (startLevelLoad). waitForLoads (the game's start and
// end, a test's wait) waits for both, the end of a level's load for a bounded time (waitForLevelLoads);
// freeing a sound whose decode runs waits for that decode.
#pragma once
#include "audio/BuiltInSounds.h"
#include "audio/SoundWorld.h"
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"
#include "audioengine/TLowPass.h"
#include "audioengine/TReverb.h"
#include "audioengine/TStereoEffect.h"
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"

#include <cstdint>

class TAudioBuffer;
class TAudioBus;
class TAudioDevice;
class TAudioMixer;
class TAudioVoice;
class TAudioVoicePool;
class LevelAccount;
struct LevelSoundLoad;
struct SoundLoadTask;
class TThreadPool;

using TStereoLowPass = TStereoEffect<TMonoLowPass, TLowPassConfig>;
using TStereoReverb = TStereoEffect<TMonoReverb, TReverbConfig>;

// The sound materials, in index order: "wood", "masonry", "metal", "glass", "foliage", "plastic", "dirt".
extern const char* const g_soundMaterialNames[7];
// The sound material and the acoustic reflectivity of each voxel material kind (0..13).
extern const int g_soundMaterialOfKind[14];
extern const float g_soundReflectivityOfKind[14];

struct VehicleSoundSet
{
    TAudioLoop idle;
    TAudioLoop drive;
    TAudioBank ignition;
    TAudioBank turnOff;
};

struct AmbienceSound
{
    AmbienceSound() { loop.fadeStep = 0.02f; }
    TString name;
    TAudioLoop loop;
};

class SoundManager
{
public:
    static constexpr int soundSetCount = BuiltInSounds::soundSetCount;
    static constexpr int sizeClassCount = BuiltInSounds::sizeClassCount;

    // Output to the sound card.
    explicit SoundManager(const SoundServices& services);
    // Output to device (owned); null mixes only when asked (tests, headless tools).
    explicit SoundManager(TAudioDevice* device, const SoundServices& services = {});
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // The running level's id (read at each load), or empty: the one every sound name resolves under.
    TString levelId() const;
    // The processor time the sound's own threads have spent: the output's pulls (the mixer) and the level
    // sounds' decodes, in TTimer's ticks. The drawing's measure leaves it out.
    int64_t threadProcessorTicks() const;
    // The world asked while sounds play; null when none was given.
    const SoundWorld* world() const { return mServices.world; }

    // v = position - listener, d = |v| + 0.1: pan 0.6 dot(v / d, right) when panOut is given, and the gain
    // clamp(range / d, 0, 1)^2. Without a listener it stands at the origin facing -Z.
    float attenuate(const TVec3& position, float range, float* panOut) const;
    void loadBank(TAudioBank& bank, const TString& name);
    void loadLoop(TAudioLoop& loop, const TString& name);
    void loadBuffer(const TString& name);
    // The cached script bank or loop of name, loaded on first use (and cached even when missing or refused
    // by the level's account, then silent). One entry per file: the key is the name resolved (dataPath)
    // and folded (foldPath), so "LEVEL/./s" and "LEVEL/s" share it. Past maxScriptSounds (maxScriptLoops)
    // files a new one is refused (null), with one printed line until the level's sounds are unloaded.
    TAudioBank* getScriptSound(const TString& name);
    TAudioLoop* getScriptLoop(const TString& name);
    // The running level's account; null without one (nothing is charged then).
    LevelAccount* levelAccount() const { return mServices.levelAccount; }
    // The bytes a level's script or interface will hold from the file at path (already resolved), judged
    // from its header as TAudioMixer::loadFile judges it and charged to the level's account as what, here
    // and before anything is decoded, so that the account's figures never depend on when decodes end; -1
    // when the file does not load (missing, or refused by its size or header with its line: refused set)
    // or the account refuses it (refused set; its one line). The holder gives the bytes back when it lets
    // the sound go; with refused set it prints no line of its own.
    int64_t chargeLevelFile(const TString& path, const char* what, bool* refused = nullptr);
    // Queues load's decodes on the manager's loading pool, which is its own (made by the first such load):
    // the frame's jobs wait for the game's pool to be idle, and must never wait behind a decode. The
    // manager keeps load until it is done: a bank's or loop's buffers are handed over by the first drawn
    // frame's update after that, or by waitForLoads; until then the bank has no variant and the loop no
    // buffer, so a play asked for meanwhile is silent (a loop requested every frame starts once its
    // buffer is in). A holder's own load (neither bank nor loop) it takes with finishLevelLoad.
    void startLevelLoad(LevelSoundLoad* load);
    // True once load is done, waiting for it when wait: the manager lets it go, and its buffers and the
    // task are the caller's to release and delete. False while it decodes and wait is false.
    bool finishLevelLoad(LevelSoundLoad* load, bool wait);
    // Waits at most seconds for the level sounds' decodes queued so far, and hands over those done: what a
    // level's scripts load in their init is then heard from the first frame, while a level that names
    // many long sounds holds its load only that long.
    void waitForLevelLoads(float seconds);
    // A holder lets go of load before it is handed over: a decode not begun is dropped, one that runs is
    // waited for (it writes into the task), and what it decoded is released with the task.
    void discardLevelLoad(LevelSoundLoad* load);
    // True for the first maxScriptPlaysPerFrame script plays of a drawn frame (sounds, loops and music
    // requests alike); later ones are refused, with one printed line until the level's sounds are unloaded.
    bool admitScriptPlay();
    void playBuffer(TAudioBuffer* buffer, float range, const TVec3& position, float volume);
    void playScreenSound(TAudioBuffer* buffer, float range, const TVec3& position, float volume);
    void stopScreenSounds();
    // Clears every registered loop's fixed-step request; first thing in every fixed step.
    void beginFixedStep();
    // Once per drawn frame: the options and mutes, the under-water fade, the loops and, in the play state,
    // the acoustics.
    void update(const SoundFrame& frame);
    void stopMusic();
    void stopAll();
    void releaseAll();
    // Frees the ambience, vehicle and script sounds of the level and silences the reverb, giving their
    // bytes and the music's back to the level's account; the built-in set, the music and the pools stay.
    // Advances scriptGeneration.
    void unloadLevelSounds();
    // Notes a tracked sound as the frame's loudest when it is.
    void noteLoudest(float volume, const TVec3& position);
    // v held to 0..max, NaN (a "nan" in the options file) as 0.
    static float clampVolume(float v, float max);

    // The built-in set, its vehicle sets, music, ambience and acoustics (SoundManagerSets.cpp).
    void loadSounds();
    // Waits for every load and decode queued, and hands the decoded buffers to their banks and loops.
    void waitForLoads();
    void loadBankAsync(TAudioBank& bank, const TString& name);
    void loadLoopAsync(TAudioLoop& loop, const TString& name);
    VehicleSoundSet* getVehicleSounds(const TString& name);
    void playMusic(const TString& path);
    // A script's PlayMusic (StopMusic with an empty path): only the last request of a drawn frame is
    // carried out, by the frame's update, so a script asking for tracks again and again within a frame
    // opens at most one file a frame. stopMusic drops a pending request.
    void requestMusic(const TString& path);
    void playAmbience(const TString& name, float volume, bool outdoor);
    // Where a level's sounds are read, so that a level can name the ones that are not there as it
    // opens: a sound a script or a light names, which is also its cache entry's key (resolved and
    // folded), and an ambience (the level's or a trigger's), streamed from "snd/ambience/".
    TString scriptSoundFile(const TString& name) const;
    TString ambienceFile(const TString& name) const;
    // The sound set (0..6) of a material kind; kinds outside 0..13 count as kind 0 (none).
    static int getSoundMaterial(int kind);
    static float getReflectivity(int kind);
    void updateAcoustics(const SoundFrame& frame);

    // Each name is a file read and decoded, and each play a voice started: a level's scripts name a few
    // dozen sounds and play a handful a frame.
    static constexpr int maxScriptSounds = 1024;
    static constexpr int maxScriptLoops = 256;
    static constexpr int maxScriptPlaysPerFrame = 256;
    // The loading pool's workers: the largest sound a level may load takes about half a second to decode,
    // and a level names a few dozen; two workers bring them in while leaving the frame's jobs their cores.
    static constexpr int loadWorkers = 2;

    // The built-in set: the one way to reach its banks and loops.
    BuiltInSounds& builtIn() { return mBuiltIn; }
    // The engine's mixer, which makes the buffers every sound plays from.
    TAudioMixer* mixer() const { return mMixer; }
    // The gain over everything heard (the loading fade lowers it).
    void setMasterVolume(float volume);
    // The interface's mute of this frame: the loudest request counts, and music too when music is true;
    // the frame's update applies it and clears it.
    void requestMute(float amount, bool music);
    // An interface one-shot on the UI pool: unpositioned, at the given volume, pitch and pan.
    void playUiSound(TAudioBuffer* buffer, float volume, float pitch, float pan);
    // The loudest tracked sound of the last drawn frame (0 and the origin when there was none).
    float lastLoudestVolume() const { return mLastLoudestVolume; }
    const TVec3& lastLoudestPosition() const { return mLastLoudestPosition; }
    // The smoothed enclosure of the listener, 0 (outdoors) .. 1, from the acoustics.
    float enclosure() const { return mEnclosure; }
    // This frame's ambience option times (1 - mute).
    float ambienceVolume() const { return mAmbienceVolume; }
    // Advanced whenever the script caches are emptied: references fetched before are stale.
    int32_t scriptGeneration() const { return mScriptGeneration; }

private:
    friend struct TAudioBank;
    friend class TAudioLoop;
    friend struct SoundManagerTestAccess;

    void build(TAudioDevice* output);
    // Releases and frees what the caches and the ambience list hold, taking it out of banks and loops;
    // with giveBack, the script caches' bytes go back to the level's account.
    void freeLevelSounds(bool giveBack);
    // Hands the done decodes (all of them, waiting, when wait) to their banks and loops.
    void handOverLevelLoads(bool wait);
    const SoundServices mServices;
    TAudioDevice* mDevice = nullptr;
    TAudioMixer* mMixer = nullptr;
    float mProbeEnclosed[2] = {};
    float mProbeDistance[2] = {};
    float mProbeReflectivity[2] = {};
    float mProbeCloseness[2] = {};
    float mProbeReturnDistance[2] = {};
    float mProbeReturnReflectivity[2] = {};
    TStereoReverb* mReverb = nullptr;
    TArray<TAudioBuffer*> mLooseBuffers;
    TArray<TAudioBank*> mBanks;
    TArray<TAudioLoop*> mLoops;
    BuiltInSounds mBuiltIn;
    TStereoLowPass* mUnderwaterLowPass = nullptr;
    TStereoLowPass* mCabinLowPass = nullptr;
    TAudioBus* mUiBus = nullptr;
    TAudioBus* mMusicBus = nullptr;
    TAudioBus* mWorldBus = nullptr;
    TAudioBus* mAmbienceBus = nullptr;
    TStereoLowPass* mEnclosureLowPass = nullptr;
    TAudioVoicePool* mWorldPool = nullptr;
    TAudioVoicePool* mUiPool = nullptr;
    TAudioVoicePool* mScreenPool = nullptr;
    TAudioVoice* mMusicVoice = nullptr;
    TAudioBuffer* mMusicBuffer = nullptr;
    TAudioFileStreamDecoder<TVorbisDecoder>* mMusicStream = nullptr;
    TString mMusicPath;
    TString mRequestedMusic;      // the frame's last script request; empty stops the music
    bool mMusicRequested = false;
    int mMusicStreamsOpened = 0;  // by playMusic since construction: each a file opened and a decoder made
    int64_t mMusicCharged = 0;    // bytes of the music charged to the level's account
    TArray<SoundLoadTask*> mPendingLoads;
    TArray<LevelSoundLoad*> mLevelLoads;  // queued on mLoadPool and not yet handed over
    TThreadPool* mLoadPool = nullptr;     // the decodes of level sounds; made by the first startLevelLoad
    TArray<AmbienceSound*> mAmbienceSounds;
    THashMap<TString, VehicleSoundSet*> mVehicleSounds;
    THashMap<TString, TAudioBank*> mScriptSounds;
    THashMap<TString, TAudioLoop*> mScriptLoops;
    int mScriptPlaysThisFrame = 0;  // cleared by update
    // The refusals past the limits above, each printed once until the level's sounds are unloaded.
    bool mScriptSoundsRefusalSaid = false;
    bool mScriptLoopsRefusalSaid = false;
    bool mScriptPlaysRefusalSaid = false;
    float mLastLoudestVolume = 0.0f;
    TVec3 mLastLoudestPosition;
    float mLoudestVolume = 0.0f;
    TVec3 mLoudestPosition;
    float mMuteAmount = 0.0f;  // raised by the interface's mute during a frame; cleared by update
    float mMusicMuteAmount = 0.0f;
    float mEnclosure = 0.0f;
    float mAmbienceVolume = 0.0f;
    int32_t mScriptGeneration = 0;
};
