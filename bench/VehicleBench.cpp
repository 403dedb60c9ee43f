// One physics step with a car on a voxel floor (its chassis on four wheels: per wheel one sphere cast, one
// closest-point query and the suspension, tyre and drive rows, then the wheels placed after the solve),
// against the same step of the same floor without the car: the difference is what the vehicle adds to a
// step. No peer library keeps this game's vehicle rows. The car circles at a steady speed, kept awake, so
// every timed step does the same work; each iteration checks that all four wheels stand on the floor.
#include "core/threads/TThreadPool.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Wheel.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"
#include "tests/support/VehicleTestAccess.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

namespace {

constexpr float Step = 1.0f / 60.0f;

struct World
{
    World()
    {
        // One worker: the solver runs its tasks there, quietly, as in the game.
        GameTestAccess gameInside = insideOf(testGame.game);
        gameInside.threadPool = &pool;
        gameInside.step = Step;
        gameInside.player = nullptr;
        Palette palette;
        palette.materials[1].kind = MaterialMasonry;
        palette.materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        palette.materials[2].kind = MaterialMetal;
        palette.materials[2].color = TColor(0.4f, 0.4f, 0.5f, 1.0f);
        paletteIndex = store->addPalette(palette);
        world().alwaysAwake = true;
        // A 40 × 40 m floor of 0.2 m voxels, its top at y = 0.
        Body* floor = new Body(testGame.scene());
        floor->transform.position = TVec3(-20.0f, -0.4f, -20.0f);
        shape(floor, 200, 2, 200, 1, TTransform(), 0.2f);
        floor->updateMass();
        world().bodyMoved(floor);
    }
    PhysicsWorld& world() { return *testGame.scene().physics(); }

    Shape* shape(Entity* parent, int sx, int sy, int sz, uint8_t index, const TTransform& local, float voxelSize)
    {
        Shape* s = new Shape(parent);
        s->localTransform = local;
        s->volume = new VoxelVolume;
        s->volume->voxelSize = voxelSize;
        s->volume->paletteIndex = paletteIndex;
        s->volume->allocate(sx, sy, sz);
        for (int c = 0; c < sx * sy * sz; c++)
            s->volume->voxels[c] = index;
        s->volume->updateFaceFlags(*store->getPalette(paletteIndex));
        return s;
    }

    // A 1.6 × 0.4 × 3 m chassis on four wheels 0.8 m across, circling.
    Vehicle* car()
    {
        const TVec3 position(0.0f, 0.85f, 0.0f);
        Vehicle* vehicle = new Vehicle(testGame.scene());
        VehicleSettings settings = vehicle->settings();
        settings.soundPreset = "medium";
        vehicle->configure(TTransform(position, TQuat()), settings);
        Body* chassis = new Body(vehicle);
        chassis->transform.position = position;
        shape(chassis, 16, 4, 30, 2, TTransform(TVec3(-0.8f, -0.2f, -1.5f), TQuat()), 0.1f);
        for (int i = 0; i < 4; i++) {
            const float x = i % 2 ? 0.9f : -0.9f, z = i < 2 ? -1.1f : 1.1f;
            Wheel* wheel = new Wheel(chassis);
            wheel->transform.position = position + TVec3(x, -0.3f, z);
            wheel->travel = TVec2(-0.2f, 0.2f);
            wheel->steer = i < 2 ? 1.0f : 0.0f;
            wheel->drive = i < 2 ? 0.0f : 1.0f;
            shape(wheel, 2, 8, 8, 2, TTransform(TVec3(x - 0.1f, -0.7f, z - 0.4f), TQuat()), 0.1f);
        }
        vehicle->setup();
        chassis->dynamic = true;
        chassis->updateMass();
        chassis->wake();
        world().bodyMoved(chassis);
        settings = vehicle->settings();
        settings.topSpeed = 5.0f;
        vehicle->configure(vehicle->transform(), settings);
        // The drive and the steering held still, so that every step asks the same of the wheels.
        VehicleTestAccess inside = insideOf(*vehicle);
        inside.brake = 0.0f;
        inside.drive = 0.5f;
        inside.steering = 0.3f;
        return vehicle;
    }

    TThreadPool pool{1};  // made before the game and gone after it
    TestGame testGame;
    PaletteStore* const store = testGame.paletteStore.get();
    int paletteIndex = 0;
};

void BM_StepWithCar(benchmark::State& state)
{
    World w;
    Vehicle* car = w.car();
    for (int i = 0; i < 180; i++)
        w.world().step(Step);
    int grounded = 0;
    for (auto _ : state) {
        w.world().step(Step);
        // The frame's changed-region update empties this; the wheels add to it every step.
        insideOf(w.testGame.scene()).changedBoxes.clear();
        grounded = 0;
        for (const Wheel* wheel : car->wheels())
            grounded += wheel->onGround;
        if (grounded != 4) {
            state.SkipWithError("a wheel left the floor");
            break;
        }
    }
    state.counters["bodies"] = double(w.testGame.scene().entitiesOfType(EntityBody).count());
    state.counters["rows"] = double(w.world().solver.threadRecordCount(0));
    state.counters["wheels_on_ground"] = grounded;
}
BENCHMARK(BM_StepWithCar)->Unit(benchmark::kMicrosecond);

void BM_StepWithoutCar(benchmark::State& state)
{
    World w;
    for (int i = 0; i < 180; i++)
        w.world().step(Step);
    for (auto _ : state) {
        w.world().step(Step);
        insideOf(w.testGame.scene()).changedBoxes.clear();
    }
    state.counters["bodies"] = double(w.testGame.scene().entitiesOfType(EntityBody).count());
    state.counters["rows"] = double(w.world().solver.threadRecordCount(0));
}
BENCHMARK(BM_StepWithoutCar)->Unit(benchmark::kMicrosecond);

} // namespace
