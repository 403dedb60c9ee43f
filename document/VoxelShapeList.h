// document/VoxelShapeList.h
// The voxel content of one shape node's preview: voxel volumes, each with its pose in the node's frame
// and its object name (empty where there is none). The list owns its volumes.
// Threads: main thread only (deleting a volume releases its texture).
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"

class VoxelVolume;

class VoxelShapeList
{
public:
    VoxelShapeList() = default;
    // Deletes the volumes.
    ~VoxelShapeList();
    VoxelShapeList(const VoxelShapeList&) = delete;
    VoxelShapeList& operator=(const VoxelShapeList&) = delete;

    // Deletes every volume and empties the three lists.
    void clear();

    // Same index in the three lists.
    TArray<VoxelVolume*, 1> volumes;
    TArray<TTransform, 1> transforms;
    TArray<TString, 1> names;
};
