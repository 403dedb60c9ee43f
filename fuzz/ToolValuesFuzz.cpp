// Random bytes as the tool values that level scripts and save games write into the registry (one value a
// line: the bomb's damage, the plank's length and width levels, the blowtorch's fuel, the gun's,
// shotgun's and rocket's damage, the plank's and the bomb's ammunition), then the tools that read them
// act in a small scene: a bomb stuck on a wall, a plank laid over the floor, a blowtorch held on the wall
// and a shot of each kind. Nothing may crash or hang; the bomb's strength stays a number within 1.5..2,
// the plank within 3..5 voxels wide and 6.4 m long, and the fuel a number of at least 0.
#include "core/data/Registry.h"
#include "core/threads/TThreadPool.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

// A missing model or a refused value prints a line.
#include "fuzz/QuietStandardOutput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr float Step = 1.0f / 60.0f;

const char* const keys[] = {"game.tool.bomb.damage",   "game.tool.plank.length",   "game.tool.plank.width",
                            "game.tool.blowtorch.ammo", "game.tool.gun.damage",     "game.tool.shotgun.damage",
                            "game.tool.rocket.damage",  "game.tool.plank.ammo",     "game.tool.bomb.ammo"};

struct World
{
    World()
    {
        insideOf(game.game).threadPool = &pool;
        insideOf(game.game).camera = &camera;
        camera.mode = CameraMode::FirstPerson;
        camera.previousMode = CameraMode::FirstPerson;
        Palette palette;
        palette.materials[1].kind = MaterialWood;
        palette.materials[1].color = TColor(0.5f, 0.4f, 0.3f, 1.0f);
        paletteIndex = game.paletteStore->addPalette(palette);
    }

    Body* box(const TVec3& corner, int sx, int sy, int sz)
    {
        Body* body = new Body(game.scene());
        body->transform.position = corner;
        body->previousTransform = body->transform;
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->paletteIndex = paletteIndex;
        if (shape->volume->allocate(sx, sy, sz)) {
            for (int i = 0; i < sx * sy * sz; i++)
                shape->volume->voxels[i] = 1;
        }
        shape->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex));
        body->updateMass();
        game.scene().physics()->bodyMoved(body);
        return body;
    }

    void frame(Input& input, bool primary)
    {
        input.beginFrame();
        if (primary && !input.isMouseDown(1))
            input.onMouseDown(1);
        else if (!primary && input.isMouseDown(1))
            input.onMouseUp(1);
        Player& player = game.player;
        player.handleInput(Step, input);
        game.scene().deleteQueuedBodies();
        player.updateTools(Step);
        game.scene().step(Step);
        player.update(Step);
        camera.pose = player.pose.eye;
        player.updateToolModel(Step);
        insideOf(game.scene()).updateCount++;
    }

    void aim(const TVec3& target)
    {
        Player& player = game.player;
        const TVec3 d = normalize(target - (player.pose.transform.position + TVec3(0.0f, 1.7f, 0.0f)));
        player.setLookAngles(std::asin(d.y), std::atan2(-d.x, -d.z));
    }

    TThreadPool pool{1};
    TestGame game;
    Camera camera;
    int paletteIndex = 0;
};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* const world = new World;
    Scene& scene = world->game.scene();
    Registry& registry = world->game.registry;
    Player& player = world->game.player;
    scene.clear();
    world->box(TVec3(-3.0f, -0.2f, -3.0f), 60, 2, 60);  // floor, top at y = 0
    world->box(TVec3(-1.0f, 0.0f, -1.2f), 20, 20, 2);   // wall, near face at z = -1
    player.reset();
    TTransform feet;
    feet.position = TVec3(0.0f, 0.0f, 0.5f);
    player.setTransform(feet);
    insideOf(scene).updateCount = 10;

    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (const char* key : keys) {
        const size_t end = text.find('\n', start);
        registry.setString(key, text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    Input input;
    // A bomb on the wall.
    player.setCurrentTool(PlayerToolBomb);
    world->aim(TVec3(0.0f, 1.2f, -1.0f));
    world->frame(input, false);
    world->frame(input, true);
    for (Entity* e : scene.entitiesOfType(EntityShape)) {
        if (!e->hasTag("bombstrength"))
            continue;
        const float strength = e->getTag("bombstrength").toFloat();
        check(std::isfinite(strength) && strength >= 1.5f && strength <= 2.0f);
    }

    // A plank from the floor at the feet to the floor ahead.
    world->frame(input, false);
    player.setCurrentTool(PlayerToolPlank);
    const int bodies = scene.entitiesOfType(EntityBody).count();
    world->aim(TVec3(0.0f, 0.0f, -0.2f));
    world->frame(input, false);
    world->frame(input, true);
    world->aim(TVec3(1.2f, 0.0f, -0.8f));
    world->frame(input, true);
    world->frame(input, false);
    for (int i = bodies; i < scene.entitiesOfType(EntityBody).count(); i++) {
        TArray<Shape*> shapes;
        static_cast<Body*>((scene.entitiesOfType(EntityBody))[i])->getShapes(shapes);
        for (const Shape* s : shapes) {
            if (s->volume && s->volume->sizeY == 1)
                check(s->volume->sizeX >= 3 && s->volume->sizeX <= 5 && s->volume->sizeZ <= 64);
        }
    }

    // The blowtorch on the wall for a few steps.
    player.setCurrentTool(PlayerToolBlowtorch);
    world->aim(TVec3(0.3f, 1.5f, -1.0f));
    const float fuelBefore = registry.getFloat(keys[3]);
    for (int i = 0; i < 4; i++)
        world->frame(input, true);
    world->frame(input, false);
    // Fuel that was a positive number stays one of at least 0; any other value is left as it was.
    if (std::isfinite(fuelBefore) && fuelBefore > 0.0f) {
        const float fuel = registry.getFloat(keys[3]);
        check(std::isfinite(fuel) && fuel >= 0.0f);
    }

    // One shot of each kind at the wall.
    for (int kind = 0; kind < 3; kind++)
        scene.addProjectile(player.pose.eye.position, TVec3(0.0f, 0.0f, -1.0f), kind);
    for (int i = 0; i < 6; i++)
        world->frame(input, false);
    scene.clear();
    return 0;
}
