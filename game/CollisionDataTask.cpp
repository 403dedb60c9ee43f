/*
 * Refreshes one shape's voxel face flags, then its texture origin; the origin is still computed
 * when stop cuts the flags short.
 */
#include "game/CollisionDataTask.h"

#include "game/Game.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

void CollisionDataTask::run()
{
    if (shape->volume) {
        if (const Palette* palette = shape->volume->palette(*g_game->paletteStore()))
            shape->volume->updateFaceFlags(*palette, stop);
    }
    TTransform world;
    shape->worldTransform(world);
    world.rotation.inverseRotate(shape->textureOrigin, world.position);
}
