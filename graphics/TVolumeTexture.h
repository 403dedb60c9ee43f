// graphics/TVolumeTexture.h
// The GL calls of the 3D textures of one unsigned 8-bit integer channel (R8UI) that carry voxel grids to
// the shaders: sampling set-up, storage, uploads of whole levels and of boxes, binding to a unit, and
// bindless handles. The caller owns the texture names (see TextureNamePool) and keeps the sizes.
// Threads: main thread, with the GL context current.
#pragma once
#include <cstdint>

// A box of texels: its lowest corner and its size.
struct TVolumeTextureBox
{
    int x = 0, y = 0, z = 0;
    int width = 0, height = 0, depth = 0;
};

// Binds name (0 for none) as the 3D texture of the active unit.
void bindVolumeTexture(uint32_t name);
// Binds name (0 for none) as the 3D texture of unit, then makes unit 0 the active one again.
void bindVolumeTextureToUnit(int unit, uint32_t name);
// Binds name and sets it to be read texel by texel: clamped to the edge on all three axes, nearest
// filters (the nearest level when minified), levels 0 to levelCount - 1.
void setUpVolumeTexture(uint32_t name, int levelCount);
// Gives the bound texture immutable storage of levelCount levels, level 0 width × height × depth. Only
// with GlFeatures::textureStorage.
void allocateVolumeTextureStorage(int levelCount, int width, int height, int depth);
// Sends texels (rows packed without padding) into box of level of the bound texture. With allocate the
// level is first given storage of the box's size, and the box must start at 0. Leaves the unpack
// alignment at 1.
void sendVolumeTextureLevel(int level, const TVolumeTextureBox& box, const uint8_t* texels, bool allocate);
// Makes a bindless handle of the texture resident and returns it; 0, with nothing done, when the driver
// lacks the calls. Only with GlFeatures::bindlessTextures.
uint64_t makeVolumeTextureResident(uint32_t name);
// Makes the handle non-resident; nothing when the driver lacks the call.
void makeVolumeTextureNonResident(uint64_t handle);
