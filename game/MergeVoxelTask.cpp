/*
 * Hands the body's voxel merge the stop pointer, null included.
 */
#include "game/MergeVoxelTask.h"

#include "voxel/Body.h"

void MergeVoxelTask::run()
{
    body->mergeVoxels(stop);
}
