// Random bytes as a water's scene-file payload. Reading must never crash or size an allocation by its
// outline count alone, and its surface's triangles index its outline, no more of them than a whole
// triangulation has (the corpus holds a 4,096-point crescent, once the clipper's worst); a water that
// reads writes bytes that read back to the same bytes. The water is then
// used as a running level uses it: depth and surface-ray queries around its outline and through the
// scene, a wooden body floating in it for a few steps, a splash and ripples.
#include "QuietStandardOutput.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "game/Scene.h"
#include "gameplay/Water.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void writePayload(Water& water, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    water.writeState(writer);
}

// A dynamic 2 × 2 × 2 body of wooden 0.25 m voxels centred on centre.
void addFloatingBody(Scene& scene, int paletteIndex, const TVec3& centre)
{
    Body* body = new Body(scene);
    body->transform.position = centre - TVec3(0.25f, 0.25f, 0.25f);
    Shape* shape = new Shape(body);
    shape->volume = new VoxelVolume;
    shape->volume->voxelSize = 0.25f;
    shape->volume->paletteIndex = paletteIndex;
    if (!shape->volume->allocate(2, 2, 2))
        return;
    std::memset(shape->volume->voxels, 1, 8);
    shape->volume->updateFaceFlags(*g_game->paletteStore()->getPalette(paletteIndex));
    body->dynamic = true;
    body->updateMass();
    body->previousTransform = body->transform;
    body->wake();
    body->velocity = TVec3(0.0f, -3.0f, 0.0f);
    body->updateBounds(false);
    scene.physics()->bodyMoved(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parts of a Game the scene reaches, made once for the whole run, with one wooden palette.
    static TestGame* const testGame = new TestGame;
    static const int paletteIndex = [] {
        Palette palette;
        palette.materials[1].kind = MaterialWood;
        return g_game->paletteStore()->addPalette(palette);
    }();
    Scene& scene = testGame->scene();
    scene.clear();
    insideOf(testGame->game).gameTime = 2.0f;

    Water* water = new Water(scene);
    {
        TMemoryStream input;
        input.write(data, size);
        BinaryReader reader(&input);
        water->readState(reader);
        if (water->outline.count() > Water::maxOutlinePoints)
            __builtin_trap();
        if (reader.failed()) {
            delete water;
            return 0;
        }
    }
    // The surface's triangles index the outline's points, at most the n - 2 of a whole triangulation.
    const int points = water->outline.count();
    const int surfaceIndices = water->indices.getCount();
    if (surfaceIndices % 3 != 0 || surfaceIndices > 3 * (points > 2 ? points - 2 : 0))
        __builtin_trap();
    for (int i = 0; i < surfaceIndices; i++) {
        if (water->indices.getIndices()[i] >= uint32_t(points))
            __builtin_trap();
    }

    TMemoryStream first;
    writePayload(*water, first);
    Water* copy = new Water(scene);
    {
        BinaryReader reader(&first);
        copy->readState(reader);
        if (reader.failed())
            __builtin_trap();
    }
    TMemoryStream second;
    writePayload(*copy, second);
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();
    delete copy;

    // Queries at, below and above the first outline points, and down through the bounds' centre.
    const TVec3 down(0.0f, -1.0f, 0.0f);
    const int probes = water->outline.count() < 16 ? water->outline.count() : 16;
    for (int i = 0; i < probes; i++) {
        TVec3 surface;
        water->transform.rotation.rotate(surface, TVec3(water->outline[i].x, 0.0f, water->outline[i].y));
        surface += water->transform.position;
        for (const float dy : {-0.5f, 0.0f, 0.5f}) {
            float depth = 0.0f;
            water->getDepth(surface + TVec3(0.0f, dy, 0.0f), &depth);
        }
        water->raycast(surface + TVec3(0.0f, 1.0f, 0.0f), down, 10.0f, nullptr);
    }
    const TVec3 centre = (water->bounds.min + water->bounds.max) * 0.5f;
    float depth = 0.0f;
    Water* found = nullptr;
    scene.queryWaterDepth(centre, &depth, &found);
    scene.queryWaterDepth(centre, nullptr, nullptr);
    TVec3 point;
    scene.raycastWater(centre + TVec3(0.0f, 5.0f, 0.0f), down, 100.0f, &depth, &point, &found);

    // A body falling into the water where the water is, a few steps, a splash, ripples.
    const TVec3 place = isFinite(centre) ? centre : TVec3();
    addFloatingBody(scene, paletteIndex, place + TVec3(0.0f, water->depth > 0.0f ? 0.0f : 1.0f, 0.0f));
    for (int i = 0; i < 3; i++) {
        water->update(1.0f / 60.0f);
        insideOf(testGame->game).frameCount++;
    }
    water->splash(place, water->wave);
    for (int i = 0; i < Water::maxRipples + 2; i++)
        water->addRipple(place, water->ripple);
    water->update(1.0f / 60.0f);
    if (water->ripples.count() > Water::maxRipples)
        __builtin_trap();

    scene.clear();
    return 0;
}
