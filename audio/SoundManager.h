// audio/SoundManager.h
// The game's sound front end, owned by the Game. Sound banks, loops, music and ambience come with the
// audio subsystem; the Scene unloads the level's sounds as it clears.
// Threads: main thread.
#pragma once
#include "audio/TAudioBank.h"

class SoundManager
{
public:
    // The sound materials (wood, masonry, metal, glass, foliage, plastic, dirt) and the size classes
    // (small, medium, large) of the per-material banks.
    static constexpr int soundMaterialCount = 7;
    static constexpr int sizeClassCount = 3;

    // Releases the sounds and loops the level loaded.
    void unloadLevelSounds() {}

    // Breaking, by sound material and size class: "<material>/break-s", "-m", "-l".
    TAudioBank breakBanks[soundMaterialCount][sizeClassCount];
    // Explosions by size: "explosion/s", "explosion/m", "explosion/l".
    TAudioBank explosionBanks[sizeClassCount];
};
