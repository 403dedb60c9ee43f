// Random bytes as a saved level holding vehicles: loaded whole through Scene::loadBin (post-load step
// included), then every vehicle is entered and driven for a few frames and fixed steps with the throttle,
// steering and handbrake held, through the driver's input, the engine step and the physics step's wheel,
// tyre, boat and machine code, and left. The payload values (counts, handles, wheel sizes, travel, speeds)
// reach the code that divides by them and indexes with them; nothing may crash, leak or hang.
#include "core/streams/TCompressedOutputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/text/TString.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "tests/game/TestGame.h"

// Nearly every input prints why it was refused.
#include "fuzz/QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The file the inputs go through, one per fuzzing process.
TString inputPath()
{
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/brokvale_vehicle_" +
                             std::to_string(getpid()) + ".bin";
    return TString(path.c_str());
}

bool writeCompressed(const TString& path, const uint8_t* data, size_t size)
{
    TFileOutputStream file;
    if (!file.open(path.c_str(), false))
        return false;
    bool ok = false;
    {
        TCompressedOutputStream compressed(&file, 1);
        ok = compressed.write(data, size) && compressed.flushPending();
    }
    return file.close() && ok;
}

// Steps of a level small enough to step quickly.
constexpr int MaxBodies = 64;
constexpr int Steps = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TestGame* const testGame = new TestGame;
    static const TString path = inputPath();
    Scene& scene = testGame->scene();
    if (!writeCompressed(path, data, size))
        return 0;
    const bool loaded = scene.loadBin(path);
    unlink(path.c_str());
    if (loaded && !scene.entitiesOfType(EntityVehicle).empty() && scene.entitiesOfType(EntityBody).count() <= MaxBodies) {
        for (Entity* e : scene.entitiesOfType(EntityVehicle))
            static_cast<Vehicle*>(e)->enter();
        const float step = 1.0f / 60.0f;
        for (int i = 0; i < Steps; i++) {
            Input input;
            input.beginFrame();
            input.onKeyDown(KeyCode::Up);
            input.onKeyDown(KeyCode::Left);
            input.onKeyDown(' ');
            input.onMouseDown(3);
            // A vehicle's input may delete entities (the crane's hook joint): walk a copy of the list.
            TArray<Entity*> vehicles = scene.entitiesOfType(EntityVehicle);
            for (Entity* e : vehicles)
                static_cast<Vehicle*>(e)->handleInput(step, input);
            for (Entity* e : scene.entitiesOfType(EntityVehicle))
                static_cast<Vehicle*>(e)->update(step);
            scene.physics()->step(step);
        }
        for (Entity* e : scene.entitiesOfType(EntityVehicle))
            static_cast<Vehicle*>(e)->exit();
    }
    scene.clear();
    return 0;
}
