// bench/FirstLevelView.h
// What the renderer's benchmarks share: the first level loaded into a test Game whose renderer draws a
// 1280 x 720 window at a given quality and render scale (the "options.gfx.quality" and
// "options.gfx.renderscale" options, read when the renderer is built), seen from the player's eyes at the
// spawn point looking where the player looks when the level starts; and the processor time of the whole
// process, llvmpipe's rasterising threads included.
//
// The working folder is the source tree, whose shaders/ override the programs built in. Set
// BROKVALE_BENCH_FOLDER to another folder holding data/ (a link to the source tree's will do), with or
// without a shaders/ of its own, to measure the built-in programs or another set of them beside these.
#pragma once
#include "core/math/TMat4.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "platform/TWindow.h"
#include "render/Renderer.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/VirtualScreen.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

constexpr int viewWidth = 1280;
constexpr int viewHeight = 720;

// Quality 1 to 3 (its programs and targets) at render scales 100 and 50 per cent, as two arguments.
inline void qualitiesAndScales(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgsProduct({{1, 2, 3}, {100, 50}})->ArgNames({"quality", "scale"});
}

// The same, and quality 1 at render scale 25, what a machine without a graphics card is advised to use.
inline void qualitiesAndScalesAndLow25(benchmark::internal::Benchmark* benchmark)
{
    qualitiesAndScales(benchmark);
    benchmark->Args({1, 25});
}

// The processor time of every thread of this process so far, in milliseconds.
inline double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

struct FirstLevelView
{
    FirstLevelView(int quality, int renderScale)
        : screen(1920, 1080), pool(int(std::thread::hardware_concurrency()))
    {
        const char* folder = std::getenv("BROKVALE_BENCH_FOLDER");
        std::filesystem::current_path(folder && *folder ? folder : BROKVALE_SOURCE_DIR);
        window.setMessageBoxesShown(false);
        if (!window.create(1, 0, "Brokvale", nullptr))
            return;
        world = std::make_unique<TestGame>();
        world->registry.setInt("options.gfx.quality", quality);
        world->registry.setInt("options.gfx.renderscale", renderScale);
        context = std::make_unique<TRenderContext>();
        renderer = std::make_unique<Renderer>(context.get(), viewWidth, viewHeight, world->game.renderServices());
        GameTestAccess inside = insideOf(world->game);
        inside.renderer = renderer.get();
        inside.renderContext = context.get();
        inside.editor = &editor;
        inside.threadPool = &pool;
        editor.voxFileCache = &world->voxFileCache;
        inside.levelPath = "data/level/first.xml";
        loaded = world->game.scene()->loadXml("data/level/first.xml");
        if (!loaded)
            return;
        world->game.paletteStore()->upload();
        const TTransform eye = spawnEyeTransform(*world->game.scene());
        mat4Perspective(projection, float(viewWidth) / float(viewHeight), 90.0f, 0.2f, 500.0f);
        mat4FromTransform(view, eye);
        view.invert();
        inside.worldView.projection = projection;
        inside.worldView.view = view;
    }
    ~FirstLevelView()
    {
        if (world) {
            // The volumes hand their texture names back to the renderer, which goes after them.
            world->scene().clear();
            world.reset();
        }
        renderer.reset();
        context.reset();
    }
    FirstLevelView(const FirstLevelView&) = delete;
    FirstLevelView& operator=(const FirstLevelView&) = delete;

    Scene* scene() const { return world->game.scene(); }

    VirtualScreen screen;
    TWindow window;
    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Renderer> renderer;
    TMat4 projection, view;
    bool loaded = false;
};
