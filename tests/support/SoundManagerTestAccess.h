// tests/support/SoundManagerTestAccess.h
// What a sound test reads inside a SoundManager: the buses, filters, reverb and voice pools the frame's
// update sets, the music state, the registered banks and loops, the level's caches, the acoustic probes,
// this frame's loudest sound and mutes; and the probes' smoothed state, which a test holds at a value
// rather than building the room that leads there over many frames. The SoundManager names this struct
// its friend; insideOf(sounds) gives one for a statement.
// Threads: main thread.
#pragma once
#include "audio/SoundManager.h"

struct SoundManagerTestAccess
{
    explicit SoundManagerTestAccess(SoundManager& sounds) : s(sounds) {}
    SoundManager& s;

    // --- The engine
    TAudioBus*& uiBus = s.mUiBus;
    TAudioBus*& worldBus = s.mWorldBus;
    TAudioBus*& musicBus = s.mMusicBus;
    TAudioBus*& ambienceBus = s.mAmbienceBus;
    TStereoReverb*& reverb = s.mReverb;
    TStereoLowPass*& underwaterLowPass = s.mUnderwaterLowPass;
    TStereoLowPass*& cabinLowPass = s.mCabinLowPass;
    TStereoLowPass*& enclosureLowPass = s.mEnclosureLowPass;
    TAudioVoicePool*& worldPool = s.mWorldPool;
    TAudioVoicePool*& uiPool = s.mUiPool;
    TAudioVoicePool*& screenPool = s.mScreenPool;

    // --- Music
    TAudioVoice*& musicVoice = s.mMusicVoice;
    TAudioBuffer*& musicBuffer = s.mMusicBuffer;
    TString& musicPath = s.mMusicPath;
    int& musicStreamsOpened = s.mMusicStreamsOpened;

    // --- What is registered, queued and cached
    TArray<TAudioBank*>& banks = s.mBanks;
    TArray<TAudioLoop*>& loops = s.mLoops;
    TArray<SoundLoadTask*>& pendingLoads = s.mPendingLoads;
    TArray<AmbienceSound*>& ambienceSounds = s.mAmbienceSounds;
    THashMap<TString, VehicleSoundSet*>& vehicleSounds = s.mVehicleSounds;
    THashMap<TString, TAudioBank*>& scriptSounds = s.mScriptSounds;
    THashMap<TString, TAudioLoop*>& scriptLoops = s.mScriptLoops;
    int& scriptPlaysThisFrame = s.mScriptPlaysThisFrame;

    // --- The acoustic probes, per side
    float (&probeEnclosed)[2] = s.mProbeEnclosed;
    float (&probeDistance)[2] = s.mProbeDistance;
    float (&probeReflectivity)[2] = s.mProbeReflectivity;
    float& enclosure = s.mEnclosure;

    // --- This frame
    float& loudestVolume = s.mLoudestVolume;
    TVec3& loudestPosition = s.mLoudestPosition;
    float& muteAmount = s.mMuteAmount;
    float& musicMuteAmount = s.mMusicMuteAmount;
};

inline SoundManagerTestAccess insideOf(SoundManager& sounds)
{
    return SoundManagerTestAccess(sounds);
}
