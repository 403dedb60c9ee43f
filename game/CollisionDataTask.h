// game/CollisionDataTask.h
// Pool work after a level is loaded: one task per shape refreshes its voxel face flags and its texture
// origin. Each task touches only its own shape; the palette store must not change while tasks run. The
// load's stop (null: none) ends it early.
#pragma once
#include "core/threads/TTask.h"

class Shape;
class TWorkStop;

class CollisionDataTask : public TTask
{
public:
    explicit CollisionDataTask(Shape* shape, TWorkStop* stop = nullptr) : shape(shape), stop(stop) {}

    // The voxel volume's face flags with its palette (none for a hull, or a volume whose palette is not in
    // the store), then the texture origin: the shape's world position in the frame of its world rotation.
    void run() override;

    Shape* shape;
    TWorkStop* stop;
};
