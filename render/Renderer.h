// render/Renderer.h
// The deferred renderer of the voxel world, owned by the Game. So far it holds the pool of GL texture
// names that voxel volumes take their 3D textures' names from, and the sprite queue other parts fill
// between frames; drawing comes with the renderer.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TColor.h"
#include "render/RenderSprite.h"

#include <cstdint>

class Shape;

class Renderer
{
public:
    Renderer() = default;
    // Deletes the names still in the pool.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // A texture name from the pool, which is refilled with 128 new names when empty.
    uint32_t allocTextureName();
    // Deletes one texture; the name does not return to the pool.
    void deleteGlTexture(uint32_t name);
    // Outlines shape in color in this frame's image; a second request in the same frame replaces the
    // colour.
    void outlineShape(Shape* shape, const TColor& color);

    TArray<uint32_t> textureNamePool; // generated texture names not yet handed out
    TArray<RenderSprite> sprites;     // this frame's sprites; the Scene drops them as it clears
    THashMap<Shape*, TColor> outlines; // this frame's outline colour of each shape asked for
};
