// Random text as a level script, as a downloaded level gives it: a small level is built (bodies with
// shapes, a vehicle with its chassis and a wheel, a light, a location, a trigger, a joint and a screen,
// tagged for the Find functions), the script entity owns some of it, loads the text, runs "init", then
// two frames and two fixed steps of the scene while its tick and update call the game's functions, and
// the level is written as a quick save. Nothing may crash, hang (the machine's budgets,
// set tighter here than in the game, end a run that loops) or leave a handle to a removed entity: every
// handle the script holds must name an entity still in the scene. "game.openurl" reaches a launcher that
// starts nothing.
#include "core/files/FileSystem.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "platform/Input.h"
#include "script/Script.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

// Most inputs print a compile error.
#include "fuzz/QuietStandardOutput.h"
#include "fuzz/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool launchNothing(const char* const*)
{
    return true;
}

// The small level, and the script entity that owns its crates, its lamp and its vehicle.
Script* buildLevel(Scene& scene)
{
    Script* script = new Script(scene);
    for (int i = 0; i < 3; i++) {
        Body* crate = new Body(scene);
        crate->transform.position = TVec3(float(i), 1.0f, 0.0f);
        Shape* shape = new Shape(crate);
        crate->setTag("crate", i == 0 ? "first" : "");
        shape->setTag("piece", "");
        if (i < 2)
            script->core.addOwnedEntity(crate);
    }
    Vehicle* vehicle = new Vehicle(scene);
    vehicle->setTag("car", "");
    Body* chassis = new Body(vehicle);
    chassis->setTag("crate", "car");
    new Shape(chassis);
    Wheel* wheel = new Wheel(chassis);
    new Shape(wheel);
    script->core.addOwnedEntity(vehicle);
    Light* lamp = new Light(scene);
    lamp->setTag("lamp", "");
    script->core.addOwnedEntity(lamp);
    (new Location(scene))->setTag("spot", "");
    (new Trigger(scene))->setTag("zone", "");
    (new Joint(scene))->setTag("hinge", "");
    (new Screen(scene))->setTag("screen", "");
    return script;
}

// Every handle the script can still resolve names an entity of the scene.
bool handlesAreLive(Scene& scene, const ScriptCore& host)
{
    for (int handle = 1; handle <= host.handleCount(); handle++) {
        Entity* entity = host.getEntity(handle);
        if (entity && scene.findEntityByHandle(int(entity->handle)) != entity)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (scratchFolder::enter("levelscript") && !createDirectories("data/script"))
        std::abort();
    static TestGame* const testGame = [] {
        TestGame* made = new TestGame;
        insideOf(made->game).urlLauncher = launchNothing;
        return made;
    }();
    Scene& scene = testGame->scene();
    if (!scratchFolder::writeFile("data/script/fuzz.lua", data, size))
        std::abort();

    Script* script = buildLevel(scene);
    script->fileName = "fuzz.lua";
    script->core.lua.printErrors = false;
    script->core.lua.instructionBudget = 1000000;
    script->core.lua.memoryBudget = int64_t(64) << 20;
    script->core.lua.patternStepBudget = 100000;
    if (script->load())
        script->init();
    Input input;
    for (int frame = 0; frame < 2; frame++) {
        scene.update(1.0f / 60.0f, input);
        scene.step(1.0f / 60.0f);
        // The script may have deleted its own entity.
        if (scene.entitiesOfType(EntityScript).count() == 1 && !handlesAreLive(scene, static_cast<Script*>((scene.entitiesOfType(EntityScript))[0])->core))
            __builtin_trap();
    }
    // The script's state record goes into the quick save with whatever the script left in its globals.
    TMemoryStream saved;
    scene.writeBin(saved);
    // Nothing outlives the input, so that libFuzzer's leak check has nothing to look into.
    scene.clear();
    testGame->game.setPaused(false);
    scratchFolder::leave();
    return 0;
}
