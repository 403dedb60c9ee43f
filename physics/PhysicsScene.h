// physics/PhysicsScene.h
// What the physics world reaches of the level it steps, beside the voxel world of its bodies and shapes:
// the level's joints, the destruction that impacts cut holes with, the worker pool and the game's fixed
// step length. The level's Scene implements it and hands itself to its PhysicsWorld at construction.
// Threads: main thread; bodyEntities, jointEntities and palettes are also read by the step's jobs.
#pragma once
#include "voxel/VoxelWorld.h"

class Destruction;
class TThreadPool;

class PhysicsScene : public VoxelWorld
{
public:
    // Every joint of the level, in the order they joined it.
    virtual const TArray<Entity*>& jointEntities() const = 0;
    // Null while the level has no destruction: impacts then cut no holes.
    virtual Destruction* levelDestruction() const = 0;
    // The pool the step's jobs run on; null to run them in turn on the calling thread.
    virtual TThreadPool* workerPool() const = 0;
    // The length of the game's fixed step, which joints and ropes are tuned to (the world's own
    // PhysicsWorld::fixedStep while no game runs).
    virtual float fixedStepLength() const = 0;

protected:
    ~PhysicsScene() = default;
};
