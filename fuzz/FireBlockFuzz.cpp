// Random bytes as the fire block of a scene file's header, read against a scene of one wooden plank (the
// body has handle 1, its shape handle 2). Reading must never crash or allocate by a count alone; a refused
// block leaves no fire. A block that reads writes the same bytes again once its unresolved fires are
// dropped, and every fire left burns on the plank: the fires then run for a few frames (charring, holes,
// spreading, smoke, the player's burns) and are put out.
#include "QuietStandardOutput.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/math/Random.h"
#include "core/streams/TMemoryStream.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/FireSystem.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// An 8 x 1 x 8 plank of wood with 0.1 m voxels at the origin, the scene's only entities.
Shape* makePlank(Scene& scene, int paletteIndex)
{
    Body* body = new Body(scene);
    Shape* shape = new Shape(body);
    shape->volume = new VoxelVolume;
    shape->volume->voxelSize = 0.1f;
    shape->volume->paletteIndex = paletteIndex;
    shape->volume->allocate(8, 1, 8);
    for (int i = 0; i < 64; i++)
        shape->volume->voxels[i] = 1;
    shape->volume->updateFaceFlags(*g_game->paletteStore()->getPalette(paletteIndex));
    body->updateMass();
    body->updateBounds(false);
    scene.physics()->updateBodyProxies(body);
    return shape;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TestGame* const testGame = new TestGame;
    // Spreading and particles draw random numbers: the same input takes the same path.
    seedRandom(1);
    static int paletteIndex = [] {
        Palette palette;
        palette.materials[1].kind = MaterialWood;
        palette.materials[1].color = TColor(0.5f, 0.3f, 0.1f, 1.0f);
        return g_game->paletteStore()->addPalette(palette);
    }();
    Scene& scene = testGame->scene();
    scene.clear();
    Shape* plank = makePlank(scene, paletteIndex);
    FireSystem& fires = *scene.fires();

    TMemoryStream input;
    input.write(data, size);
    BinaryReader reader(&input);
    fires.read(reader);
    EntityIndex index;
    index.add(plank->parent);
    index.add(plank);
    if (!reader.resolveFixups(index)) {
        if (!fires.fires.empty())
            __builtin_trap();
        scene.clear();
        return 0;
    }
    fires.removeUnattached();
    for (const Fire& fire : fires.fires) {
        if (fire.shape != plank || !std::isfinite(fire.lifetime) || !std::isfinite(fire.age) || fire.spreadCount < 0 ||
            fire.spreadCount > FireSystem::maxSpreadCount)
            __builtin_trap();
    }

    TMemoryStream first;
    {
        BinaryWriter writer(&first);
        fires.write(writer);
    }
    if (first.size() != 4u + 30u * uint64_t(fires.fires.count()))
        __builtin_trap();
    FireSystem copy(scene);
    BinaryReader again(&first);
    copy.read(again);
    if (!again.resolveFixups(index) || copy.fires.count() != fires.fires.count())
        __builtin_trap();
    TMemoryStream second;
    {
        BinaryWriter writer(&second);
        copy.write(writer);
    }
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();

    // A few frames of burning, then everything is put out.
    for (int frame = 0; frame < 4; frame++) {
        insideOf(*g_game).frameCount++;
        fires.update(0.5f);
        const float d = fires.distanceToNearest(TVec3(0.4f, 0.5f, 0.4f));
        if (std::isnan(d))
            __builtin_trap();
    }
    const TVec3 centre(0.4f, 0.0f, 0.4f);
    const float reach = 1.0e6f;
    fires.douse(centre, reach);
    fires.update(0.01f);
    for (const Fire& fire : fires.fires) {
        if (distance(centre, fires.worldPosition(fire)) < reach)
            __builtin_trap();
    }
    scene.clear();
    return 0;
}
