// render/Renderer.h
// The renderer. For now only its pool of GL texture names, from which voxel volumes take the names of
// their 3D textures; the drawing passes come with the renderer itself.
// Threads: main thread only, with the GL context current.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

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

    // Generated texture names not yet handed out.
    TArray<uint32_t> textureNamePool;
};
