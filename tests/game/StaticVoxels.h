// tests/game/StaticVoxels.h
// What a player sees of a level's fixed matter in a region: the filled voxels of static shapes whose
// centres lie in a box, counted cell by cell. The play tests check by it that a swing broke something.
#pragma once
#include "core/geometry/TAabb.h"
#include "game/Scene.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

inline int staticVoxelsIn(const Scene& scene, const TAabb& box)
{
    int count = 0;
    for (Entity* e : scene.entitiesOfType(EntityShape)) {
        const Shape* s = static_cast<Shape*>(e);
        const Body* body = s->body();
        const VoxelVolume* v = s->volume;
        if (!v || !body || body->dynamic)
            continue;
        TTransform world;
        s->worldTransform(world);
        for (int z = 0; z < v->sizeZ; z++)
            for (int y = 0; y < v->sizeY; y++)
                for (int x = 0; x < v->sizeX; x++) {
                    if (v->getVoxel(x, y, z) == 0)
                        continue;
                    TVec3 c;
                    world.rotation.rotate(c, TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * v->voxelSize);
                    c += world.position;
                    count += c.x >= box.min.x && c.y >= box.min.y && c.z >= box.min.z && c.x <= box.max.x &&
                             c.y <= box.max.y && c.z <= box.max.z;
                }
    }
    return count;
}
