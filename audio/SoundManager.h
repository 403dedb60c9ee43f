// audio/SoundManager.h
// The game's sound front end, owned by the Game. Sound banks, loops, music and ambience come with the
// audio subsystem; the Scene unloads the level's sounds as it clears.
// Threads: main thread.
#pragma once
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"

class TString;

class SoundManager
{
public:
    // Releases the sounds and loops the level loaded.
    static constexpr int soundSetCount = 7;
    static constexpr int sizeClassCount = 3;  // small, medium, large

    void unloadLevelSounds() {}
    // Requests the streamed ambience loop of name for this frame.
    void playAmbience(const TString& name, float volume, bool outdoor) { (void)name, (void)volume, (void)outdoor; }

    TAudioBank hitBanks[soundSetCount][sizeClassCount];
    TAudioBank splashBanks[3];      // "water/splash-s", "-m", "-l"
    TAudioLoop underwaterLoop;      // "snd/ambience/underwater.ogg"
    TAudioBank clickDownBank;       // the flashlight switched on
    TAudioBank clickUpBank;         // and off
};
