// Random bytes as a scene file, then the occupancy volume's refill of what was read: the rasteriser meets
// whatever poses (NaN, huge, turned), grid sizes, voxel sizes, palettes and hulls a file can carry. The
// refill must never crash, read outside a grid or write outside its region. The volume is kept small (at
// most 64 texels a side, from the file's level size) so that runs stay fast.
#include "core/streams/TMemoryStream.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "render/ShadowVolume.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"

// Nearly every input prints why it was refused.
#include "fuzz/QuietStandardOutput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Texels of 0.2 m for the file's level size on one axis, within 1 .. 64.
int fuzzTexels(float metres)
{
    const float texels = metres * 5.0f;
    return !(texels >= 1.0f) ? 1 : (texels >= 64.0f ? 64 : int(texels));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parts of a Game the scene reaches, made once for the whole run.
    static TestGame* const testGame = new TestGame;
    Scene& scene = testGame->scene();
    scene.clear();
    g_game->paletteStore()->clear();
    TMemoryStream in;
    in.write(data, size);
    if (!scene.readBin(in))
        return 0;
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        Body* body = static_cast<Body*>(e);
        body->updateBounds(false);
        scene.physics()->updateBodyProxies(body);
    }
    ShadowVolume volume(fuzzTexels(scene.size().x), fuzzTexels(scene.size().y), fuzzTexels(scene.size().z), 0.2f);
    volume.updateAll(&scene);
    for (const ShadowVolume::ShadowTask& task : volume.tasks) {
        if (task.regionX < 0 || task.regionWidth < 0 || task.regionX + task.regionWidth > volume.sizeX ||
            task.regionY < 0 || task.regionHeight < 0 || task.regionY + task.regionHeight > volume.sizeY ||
            task.regionZ < 0 || task.regionDepth < 0 || task.regionZ + task.regionDepth > volume.sizeZ)
            __builtin_trap();
    }
    volume.finishTasks();
    scene.clear();
    return 0;
}
