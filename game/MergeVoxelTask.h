// game/MergeVoxelTask.h
// Pool work after a level is built: one task per body merges the voxels of its shapes. Each task touches
// only its own body.
#pragma once
#include "core/threads/TTask.h"

class Body;

class MergeVoxelTask : public TTask
{
public:
    explicit MergeVoxelTask(Body* body) : body(body) {}

    void run() override;

    Body* body;
};
