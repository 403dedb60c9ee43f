// bench/ToolBench.cpp
// The sledgehammer's hit on the first level: from the click's input to the struck wall's shapes cut,
// split and filed again in the physics world's trees. Each run loads the level afresh (untimed), stands the
// player 1.3 m from the wooden side wall of the house with the sledgehammer, clicks, and times that
// frame's input and the frame in which the swing strikes (the animation frames between are untimed).
// No peer cuts voxel holes from a tool: the time per hit and the voxels it removed. Needs the level's and
// the tools' models (target level_model_files).
#include "core/data/Registry.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "platform/Input.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

constexpr float Step = 1.0f / 60.0f;

// The test suite's headless Game with the level editor, a camera in the player view and one worker,
// working in the source tree.
struct ToolGame
{
    ToolGame() : pool(1)
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        world = std::make_unique<TestGame>();
        GameTestAccess inside = insideOf(world->game);
        inside.editor = &editor;
        inside.threadPool = &pool;
        inside.camera = &camera;
        editor.voxFileCache = &world->voxFileCache;
        inside.levelPath = "data/level/first.xml";
        camera.mode = CameraMode::FirstPerson;
        camera.previousMode = CameraMode::FirstPerson;
    }
    ~ToolGame()
    {
        world->scene().clear();
        world.reset();
    }

    // Loads the level and readies the player with the sledgehammer raised in front of the wall.
    bool prepare()
    {
        Scene& scene = world->scene();
        if (!scene.loadXml("data/level/first.xml"))
            return false;
        Player& player = world->player;
        player.reset();
        player.setCurrentTool(PlayerToolSledge);
        TTransform feet;
        feet.position = TVec3(4.3f, 0.0f, 0.5f);
        player.setTransform(feet);
        player.setLookAngles(0.0f, 1.5707964f);  // along -X, at the wall's outer face (x = 3)
        insideOf(scene).updateCount = 10;
        for (int i = 0; i < 20; i++)
            frame(Input());
        return player.tool.toolBody != nullptr;
    }

    void frame(const Input& input)
    {
        Player& player = world->player;
        player.handleInput(Step, input);
        player.updateTools(Step);
        world->scene().step(Step);
        player.update(Step);
        camera.pose = player.pose.eye;
        player.updateToolModel(Step);
    }

    int64_t voxels() const
    {
        int64_t n = 0;
        for (Entity* e : world->scene().entitiesOfType(EntityShape)) {
            const Shape* s = static_cast<Shape*>(e);
            n += s->volume && !static_cast<const Body*>(s->body())->isDebris() ? s->volume->voxelCount : 0;
        }
        return n;
    }

    TThreadPool pool;
    Editor editor;
    Camera camera;
    std::unique_ptr<TestGame> world;
};

void BM_SledgehammerHit(benchmark::State& state)
{
    ToolGame game;
    int64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!game.prepare()) {
            state.SkipWithError("the first level or the sledgehammer's model did not load");
            break;
        }
        const int64_t before = game.voxels();
        Player& player = game.world->player;
        Input click;
        click.beginFrame();
        click.onMouseDown(1);
        state.ResumeTiming();

        // The click: input, picking, the swing's start.
        player.handleInput(Step, click);

        state.PauseTiming();
        // The swing's animation up to the frame before it strikes.
        player.tool.sledgePhase = 0.46f;
        state.ResumeTiming();

        // The striking frame: the sphere cast, the hole, the split and the refiling, the pushes.
        player.updateToolModel(Step);

        state.PauseTiming();
        if (!player.tool.sledgeHit) {
            state.SkipWithError("the swing struck nothing");
            break;
        }
        removed += before - game.voxels();
        game.world->scene().clear();
        state.ResumeTiming();
    }
    state.counters["voxels_removed"] = benchmark::Counter(double(removed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SledgehammerHit)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
