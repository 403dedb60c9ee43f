// game/MergeVoxelTask.h
// Pool work after a level is built: one task per body merges the voxels of its shapes. Each task touches
// only its own body; the load's stop (null: none) ends it early.
#pragma once
#include "core/threads/TTask.h"

class Body;
class TWorkStop;

class MergeVoxelTask : public TTask
{
public:
    explicit MergeVoxelTask(Body* body, TWorkStop* stop = nullptr) : body(body), stop(stop) {}

    void run() override;

    Body* body;
    TWorkStop* stop;
};
