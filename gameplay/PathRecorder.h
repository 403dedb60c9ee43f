// gameplay/PathRecorder.h
// Records the player's path through a level, owned by the Game. Recording and the path file come with the
// gameplay subsystem; the Scene resets it for every level.
#pragma once

class PathRecorder
{
public:
    // Forgets the recorded path.
    void reset() {}
};
