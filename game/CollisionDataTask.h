// game/CollisionDataTask.h
// Pool work after a level is loaded: one task per shape refreshes its voxel face flags and its texture
// origin. Each task touches only its own shape; the palette store must not change while tasks run.
#pragma once
#include "core/threads/TTask.h"

class Shape;

class CollisionDataTask : public TTask
{
public:
    explicit CollisionDataTask(Shape* shape) : shape(shape) {}

    // The voxel volume's face flags with its palette (none for a hull, or a volume whose palette is not in
    // the store), then the texture origin: the shape's world position in the frame of its world rotation.
    void run() override;

    Shape* shape;
};
