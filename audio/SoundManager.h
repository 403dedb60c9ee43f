// audio/SoundManager.h
// The game's sound front end, owned by the Game. Sound banks, loops, music and ambience come with the
// audio subsystem; the Scene unloads the level's sounds as it clears, and the physics step plays contact
// hits and slides from the banks and loops of each sound set and size class, joints squeak and ropes snap.
// Threads: main thread.
#pragma once
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"

class SoundManager
{
public:
    static constexpr int soundSetCount = 7;
    static constexpr int sizeClassCount = 3;  // small, medium, large

    // Releases the sounds and loops the level loaded.
    void unloadLevelSounds() {}
    // The sound set (0..6) of a material kind; kinds outside the table get 0.
    static int getSoundMaterial(int kind);

    TAudioBank hitBanks[soundSetCount][sizeClassCount];
    TAudioLoop slideLoops[soundSetCount][sizeClassCount];
    // A joint's squeak while it turns, per sound set (loaded for wood and metal only).
    TAudioLoop squeakLoops[soundSetCount];
    // A rope snapping: "rope-break".
    TAudioBank ropeBreakBank;
};
