// gameplay/ToolSupport.h
// What the player's tool files share: the Game's parts they reach (each null without a Game) and the
// readying of a voxel volume that the tools make at run time.
// Threads: main thread.
#pragma once
#include "audio/SoundManager.h"
#include "core/math/TTransform.h"
#include "game/Game.h"
#include "graphics/TRenderContext.h"
#include "render/Renderer.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"

class Scene;

inline Scene* toolScene() { return g_game ? g_game->scene : nullptr; }
inline SoundManager* toolSound() { return g_game ? g_game->soundManager : nullptr; }

// The view direction of a pose that looks along -Z.
inline TVec3 viewDirection(const TTransform& pose)
{
    TVec3 out;
    pose.rotation.rotate(out, TVec3(0.0f, 0.0f, -1.0f));
    return out;
}

// Face flags from the volume's palette, and its texture when there is a render context to hold it.
inline void readyToolVolume(VoxelVolume* volume)
{
    if (!volume || !g_game)
        return;
    const PaletteStore* store = g_game->paletteStore;
    if (store && volume->paletteIndex >= 0 && volume->paletteIndex < store->count())
        volume->updateFaceFlags(*store->getPalette(volume->paletteIndex));
    if (g_game->renderer && g_game->renderContext)
        volume->uploadTexture(*g_game->renderer, g_game->renderContext->getFeatures(), g_game->bindless);
}
