/*
 * Frees the volumes a preview owns; the destructor relies on clear for it.
 */
#include "document/VoxelShapeList.h"

#include "voxel/VoxelVolume.h"

VoxelShapeList::~VoxelShapeList()
{
    clear();
}

void VoxelShapeList::clear()
{
    for (VoxelVolume* volume : volumes)
        delete volume;
    volumes.clear();
    transforms.clear();
    names.clear();
}
