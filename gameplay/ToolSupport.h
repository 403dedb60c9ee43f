// gameplay/ToolSupport.h
// What the player's tool files share: the view direction of a pose and the readying of a voxel volume
// that the tools make at run time.
// Threads: main thread.
#pragma once
#include "audio/SoundManager.h"
#include "core/math/TTransform.h"
#include "gameplay/GameplayWorld.h"
#include "graphics/TRenderContext.h"
#include "render/Renderer.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"

// The view direction of a pose that looks along -Z.
inline TVec3 viewDirection(const TTransform& pose)
{
    TVec3 out;
    pose.rotation.rotate(out, TVec3(0.0f, 0.0f, -1.0f));
    return out;
}

// Face flags from the volume's palette, and its texture when world has a render context to hold it.
inline void readyToolVolume(const GameplayWorld& world, VoxelVolume* volume)
{
    if (!volume)
        return;
    const PaletteStore* store = world.paletteStore();
    if (store && volume->paletteIndex >= 0 && volume->paletteIndex < store->count())
        volume->updateFaceFlags(*store->getPalette(volume->paletteIndex));
    Renderer* renderer = world.renderer();
    TRenderContext* context = world.renderContext();
    if (renderer && context)
        volume->uploadTexture(*renderer, context->getFeatures(), world.bindlessTextures());
}
