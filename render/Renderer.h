// render/Renderer.h
// The deferred renderer of the voxel world, owned by the Game. So far it holds the queue other parts fill
// between frames; drawing comes with the renderer.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "render/RenderSprite.h"

class Renderer
{
public:
    TArray<RenderSprite> sprites;  // this frame's sprites; the Scene drops them as it clears
};
