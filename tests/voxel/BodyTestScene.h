// tests/voxel/BodyTestScene.h
// A game with a scene and a palette of one material per kind (index = kind + 1), and helpers that build
// bodies with voxel and convex shapes for the body, shape and scene query tests.
#pragma once
#include "../game/TestGame.h"
#include "MaterialSupport.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <functional>

// The palette index of a material of the kind in the test palette.
inline uint8_t indexOfKind(int kind)
{
    return uint8_t(kind + 1);
}

// The test palette's one translucent material (glass at half opacity).
inline constexpr uint8_t translucentIndex = 20;

class BodyTestScene : public testing::Test
{
protected:
    BodyTestScene()
    {
        Palette palette;
        for (int kind = 0; kind < g_materialKindCount; kind++)
            palette.materials[indexOfKind(kind)] = opaque(kind, 0.1f * float(kind % 10), 0.5f, 0.25f);
        palette.materials[translucentIndex] = opaque(MaterialGlass, 0.8f, 0.9f, 1.0f);
        palette.materials[translucentIndex].color.a = 0.5f;
        paletteIndex = game.paletteStore->addPalette(palette);
    }

    Scene& scene() { return game.scene(); }

    // A shape under parent with a grid of sx × sy × sz cells of voxelSize, each filled with index where
    // fill (given the cell) says so (every cell when fill is empty).
    Shape* voxelShape(Entity* parent, int sx, int sy, int sz, uint8_t index, const TTransform& local = TTransform(),
                      float voxelSize = 0.1f, const std::function<bool(int, int, int)>& fill = {})
    {
        Shape* shape = new Shape(parent);
        shape->localTransform = local;
        shape->volume = new VoxelVolume;
        shape->volume->voxelSize = voxelSize;
        shape->volume->paletteIndex = paletteIndex;
        EXPECT_TRUE(shape->volume->allocate(sx, sy, sz));
        for (int z = 0; z < sz; z++) {
            for (int y = 0; y < sy; y++) {
                for (int x = 0; x < sx; x++) {
                    if (!fill || fill(x, y, z))
                        shape->volume->voxels[x + sx * (y + sy * z)] = index;
                }
            }
        }
        shape->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex));
        return shape;
    }

    // A shape under parent with a box hull of the half extents.
    Shape* boxShape(Entity* parent, const TVec3& halfExtents, const TTransform& local = TTransform())
    {
        Shape* shape = new Shape(parent);
        shape->localTransform = local;
        shape->convex = new Convex;
        shape->convex->makeBox(halfExtents, 0.0f, false);
        return shape;
    }

    TestGame game;
    int paletteIndex = 0;
};
