// audio/SoundManager.h
// The game's sound front end, owned by the Game. Sound banks, loops, music and ambience come with the
// audio subsystem; the Scene unloads the level's sounds as it clears.
// Threads: main thread.
#pragma once

class SoundManager
{
public:
    // Releases the sounds and loops the level loaded.
    void unloadLevelSounds() {}
};
