// audio/SoundManager.h
// The game's sound front end, owned by the Game. Sound banks, loops, music and ambience come with the
// audio subsystem; the Scene unloads the level's sounds as it clears, the physics step plays contact
// hits and slides from the banks and loops of each sound set and size class, joints squeak and ropes
// snap, and the hole cutter and explosions play their break and explosion banks.
// Threads: main thread.
#pragma once
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

class SoundManager
{
public:
    static constexpr int soundSetCount = 7;
    static constexpr int sizeClassCount = 3;  // small, medium, large

    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Releases the sounds and loops the level loaded.
    void unloadLevelSounds() {}
    // Bookkeeping at the start of every fixed step.
    void beginFixedStep() {}
    // The sound set (0..6) of a material kind; kinds outside the table get 0.
    static int getSoundMaterial(int kind);
    // Requests the streamed ambience loop of name for this frame.
    void playAmbience(const TString& name, float volume, bool outdoor) { (void)name, (void)volume, (void)outdoor; }
    // The sound bank and the loop a script loads by name: one object per name, kept as long as the
    // SoundManager, so the scripts holding them never hold a freed one.
    TAudioBank* getScriptSound(const TString& name);
    TAudioLoop* getScriptLoop(const TString& name);

    TAudioBank hitBanks[soundSetCount][sizeClassCount];
    TAudioLoop slideLoops[soundSetCount][sizeClassCount];
    // A joint's squeak while it turns, per sound set (loaded for wood and metal only).
    TAudioLoop squeakLoops[soundSetCount];
    // A rope snapping: "rope-break".
    TAudioBank ropeBreakBank;
    // Breaking, by sound set and size class: "<set>/break-s", "-m", "-l".
    TAudioBank breakBanks[soundSetCount][sizeClassCount];
    // Explosions by size: "explosion/s", "explosion/m", "explosion/l".
    TAudioBank explosionBanks[sizeClassCount];
    // Entering or leaving water, by size: "water/splash-s", "-m", "-l".
    TAudioBank splashBanks[sizeClassCount];
    // Heard while the camera is under water: "snd/ambience/underwater.ogg".
    TAudioLoop underwaterLoop;
    // The flashlight switched on and off: "clickdown", "clickup".
    TAudioBank clickDownBank;
    TAudioBank clickUpBank;

private:
    THashMap<TString, TAudioBank*> mScriptSounds;
    THashMap<TString, TAudioLoop*> mScriptLoops;
};
