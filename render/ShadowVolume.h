// render/ShadowVolume.h
// The level's voxel occupancy: a 3D texture of texels over the level box, centred on x and z with its
// floor at y = 0, that the renderer's lighting and fog march through. So far it holds its size; the
// texture and its refill tasks come with the renderer.
// Threads: main thread.
#pragma once

class Scene;

class ShadowVolume
{
public:
    // sizeX × sizeY × sizeZ texels of texelSize metres; the caller keeps the sizes reasonable (level
    // loading caps them).
    ShadowVolume(int sizeX, int sizeY, int sizeZ, float texelSize)
        : sizeX(sizeX), sizeY(sizeY), sizeZ(sizeZ), texelSize(texelSize)
    {
    }
    ShadowVolume(const ShadowVolume&) = delete;
    ShadowVolume& operator=(const ShadowVolume&) = delete;

    // Queues the refill of the whole volume from the scene's shapes.
    void updateAll(Scene* scene) { (void)scene; }
    // Waits for the queued refills and uploads their regions.
    void finishTasks() {}

    int sizeX = 0, sizeY = 0, sizeZ = 0;  // texels
    float texelSize = 0.2f;               // metres
};
