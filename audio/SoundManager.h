// audio/SoundManager.h
// The game's sound front end, owned by the Game, which gives it its services at construction and a view
// of each drawn frame at update, and answers the questions of its SoundWorld (audio/SoundWorld.h). It
// builds the audio engine (output device, mixer, the UI, world, music and ambience buses in that mixing
// order, the world bus's reverb and under-water and cabin low-passes, the ambience bus's enclosure
// low-pass, and the world, screen and UI voice pools) and offers banks (one-shots) and loops (requested
// every frame) on top; the built-in set of them is builtIn. Once per drawn frame update carries out the
// scripts' last music request, applies the volume options and mutes, fades the under-water filter,
// updates every registered loop and, in the play state, the acoustics. The built-in sound set, vehicle sets, music, ambience and the acoustic
// probes are in SoundManagerSets.cpp.
// Script references: unloadLevelSounds frees the script caches' banks and loops and then advances
// scriptGeneration; a holder keeps the name and the generation it fetched at, and fetches again through
// getScriptSound / getScriptLoop when the generation moved on, so it never plays freed memory.
// Threads: main thread; the loads of loadSounds run on the services' pool until waitForLoads.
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
struct SoundLoadTask;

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
    // The world asked while sounds play; null when none was given.
    const SoundWorld* world() const { return mServices.world; }

    // v = position - listener, d = |v| + 0.1: pan 0.6 dot(v / d, right) when panOut is given, and the gain
    // clamp(range / d, 0, 1)^2. Without a listener it stands at the origin facing -Z.
    float attenuate(const TVec3& position, float range, float* panOut) const;
    void loadBank(TAudioBank& bank, const TString& name);
    void loadLoop(TAudioLoop& loop, const TString& name);
    void loadBuffer(const TString& name);
    // The cached script bank or loop of name, loaded on first use (and cached even when missing). Past
    // maxScriptSounds (maxScriptLoops) names a new name is refused (null), with one printed line until the
    // level's sounds are unloaded.
    TAudioBank* getScriptSound(const TString& name);
    TAudioLoop* getScriptLoop(const TString& name);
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
    // Frees the ambience, vehicle and script sounds of the level and silences the reverb; the built-in
    // set, the music and the pools stay. Advances scriptGeneration.
    void unloadLevelSounds();
    // Notes a tracked sound as the frame's loudest when it is.
    void noteLoudest(float volume, const TVec3& position);
    // v held to 0..max, NaN (a "nan" in the options file) as 0.
    static float clampVolume(float v, float max);

    // The built-in set, its vehicle sets, music, ambience and acoustics (SoundManagerSets.cpp).
    void loadSounds();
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
    // The sound set (0..6) of a material kind; kinds outside 0..13 count as kind 0 (none).
    static int getSoundMaterial(int kind);
    static float getReflectivity(int kind);
    void updateAcoustics(const SoundFrame& frame);

    TAudioDevice* device = nullptr;
    TAudioMixer* mixer = nullptr;
    float probeEnclosed[2] = {};
    float probeDistance[2] = {};
    float probeReflectivity[2] = {};
    float probeCloseness[2] = {};
    float probeReturnDistance[2] = {};
    float probeReturnReflectivity[2] = {};
    TStereoReverb* reverb = nullptr;
    TArray<TAudioBuffer*> looseBuffers;
    TArray<TAudioBank*> banks;
    TArray<TAudioLoop*> loops;

    // The built-in set: the one way to reach its banks and loops.
    BuiltInSounds builtIn;

    TStereoLowPass* underwaterLowPass = nullptr;
    TStereoLowPass* cabinLowPass = nullptr;
    TAudioBus* uiBus = nullptr;
    TAudioBus* musicBus = nullptr;
    TAudioBus* worldBus = nullptr;
    TAudioBus* ambienceBus = nullptr;
    TStereoLowPass* enclosureLowPass = nullptr;
    TAudioVoicePool* worldPool = nullptr;
    TAudioVoicePool* uiPool = nullptr;
    TAudioVoicePool* screenPool = nullptr;
    TAudioVoice* musicVoice = nullptr;
    TAudioBuffer* musicBuffer = nullptr;
    TAudioFileStreamDecoder<TVorbisDecoder>* musicStream = nullptr;
    TString musicPath;
    TString requestedMusic;            // the frame's last script request; empty stops the music
    bool musicRequested = false;
    int musicStreamsOpened = 0;        // by playMusic since construction: each a file opened and a decoder made
    TArray<SoundLoadTask*> pendingLoads;
    TArray<AmbienceSound*> ambienceSounds;
    THashMap<TString, VehicleSoundSet*> vehicleSounds;
    // Each name is a file read and decoded, and each play a voice started: a level's scripts name a few
    // dozen sounds and play a handful a frame.
    static constexpr int maxScriptSounds = 1024;
    static constexpr int maxScriptLoops = 256;
    static constexpr int maxScriptPlaysPerFrame = 256;
    THashMap<TString, TAudioBank*> scriptSounds;
    THashMap<TString, TAudioLoop*> scriptLoops;
    int scriptPlaysThisFrame = 0;  // cleared by update
    // The refusals past the limits above, each printed once until the level's sounds are unloaded.
    bool scriptSoundsRefusalSaid = false;
    bool scriptLoopsRefusalSaid = false;
    bool scriptPlaysRefusalSaid = false;
    float lastLoudestVolume = 0.0f;
    TVec3 lastLoudestPosition;
    float loudestVolume = 0.0f;
    TVec3 loudestPosition;
    float muteAmount = 0.0f;       // raised by the interface's mute during a frame; cleared by update
    float musicMuteAmount = 0.0f;
    float enclosure = 0.0f;        // smoothed enclosure of the listener, 0..1
    float ambienceVolume = 0.0f;   // this frame's ambience option times (1 - mute)
    // Advanced whenever the script caches are emptied: references fetched before are stale.
    int32_t scriptGeneration = 0;

private:
    void build(TAudioDevice* output);
    const SoundServices mServices;
    // Releases and frees what the caches and the ambience list hold, taking it out of banks and loops.
    void freeLevelSounds();
};
