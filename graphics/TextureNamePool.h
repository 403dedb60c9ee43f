// graphics/TextureNamePool.h
// Where texture names come from and go back to: the renderer keeps a pool of names made in batches, and a
// voxel volume asks it for one and later deletes its texture through it, without depending on the renderer.
// Threads: main thread, with the GL context current.
#pragma once
#include <cstdint>

class TextureNamePool
{
public:
    // A texture name from the pool, which is refilled when empty.
    virtual uint32_t allocTextureName() = 0;
    // Deletes one texture; the name does not return to the pool.
    virtual void deleteGlTexture(uint32_t name) = 0;

protected:
    ~TextureNamePool() = default;
};
