// voxel/BrushLibrary.h
// The voxel brushes of the current level, owned by the Game. Loading and filling come with the brush
// code; the Scene empties the library for every level.
// Threads: main thread.
#pragma once

class BrushLibrary
{
public:
    // Forgets every loaded brush, so the next level loads its own.
    void clear() {}
};
