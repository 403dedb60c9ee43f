// The game's frame on the first level and its start-up, and the changed-region merge. The application
// benchmarks open a 1280 x 720 window, or go fullscreen, on the display in DISPLAY (xvfb-run with a
// 1920 x 1080 screen):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_Game
// and say so when there is none. Frames per second = 1 / the time per frame.
#include "core/data/Registry.h"
#include "core/geometry/TAabb.h"
#include "core/math/Random.h"
#include "game/Application.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "core/system/TTimer.h"
#include "platform/Device.h"
#include "platform/VideoSystem.h"
#include "tests/support/GameTestAccess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

// Boxes as a frame of awake debris makes them: small, scattered over a 100 m level, some overlapping.
void BM_MergeChangedBoxes(benchmark::State& state)
{
    seedRandom(1);
    TArray<TAabb> boxes;
    for (int i = 0; i < state.range(0); i++) {
        const TVec3 p(randomFloat(-50, 50), randomFloat(0, 10), randomFloat(-50, 50));
        const float s = randomFloat(0.2f, 1.5f);
        boxes.append(TAabb(p, p + TVec3(s, s, s)));
    }
    const TAabb everywhere(TVec3(-100, -100, -100), TVec3(100, 100, 100));
    TArray<TAabb> merged;
    for (auto _ : state) {
        mergeChangedBoxes(boxes, everywhere, merged);
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["merged"] = double(merged.count());
}
BENCHMARK(BM_MergeChangedBoxes)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The display the application opens: a window, third of its list (1280 x 720 on a 1920 x 1080 screen), or
// fullscreen at the first size of its list (the screen's own, 1920 x 1080).
enum class Display { Window, Fullscreen };

// A run of the application on display, ready for the benchmarks; false without a display.
bool startApplication(Application& application, benchmark::State& state, Display display = Display::Window)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return false;
    }
    // Kept up between the runs, as the entry point keeps it across display changes: SDL's X11 support
    // does not come back after the video system stopped.
    static const bool videoStarted = startVideoSystem();
    if (!videoStarted) {
        state.SkipWithError("no video system");
        return false;
    }
    std::filesystem::current_path(BROKVALE_SOURCE_DIR);
    g_displayMode = display == Display::Window ? 1 : 0;
    g_displayResolution = display == Display::Window ? 2 : 0;
    g_restartRequested = false;
    if (!application.start()) {
        state.SkipWithError("the window did not open");
        return false;
    }
    return true;
}

// The processor time of every thread of this process so far (llvmpipe's included), in milliseconds: on a
// shared machine the wall time follows the load, the processor time much less.
double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

template <class Done>
void runUntil(Application& application, int limit, Done done)
{
    for (int pass = 0; pass < limit && application.isRunning() && !done(); pass++)
        application.runPass();
}

// From nothing to the menu shown with its overlay faded: window, Game, sounds, scripts, and the frames
// of the fade (the splash is skipped as its click skips it).
void BM_StartUpToMenu(benchmark::State& state)
{
    double startSeconds = 0.0;
    for (auto _ : state) {
        Application application;
        const TTimer timer;
        if (!startApplication(application, state))
            return;
        startSeconds += double(timer.getSeconds());
        Game& game = *application.game;
        game.setState(GameState::Menu);
        runUntil(application, 10000, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; });
        state.PauseTiming();
        application.shutdown();
        state.ResumeTiming();
    }
    // Of that, the window and the Game's construction alone.
    state.counters["start_s"] = startSeconds / double(state.iterations());
}
BENCHMARK(BM_StartUpToMenu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From the menu's Play to the first level shown with its overlay gone, at the player's own options (the
// defaults in an empty home): the seconds until the pass that loads the level, that pass, the first pass
// of play (which compiles and fills what the play frame uses first) and the passes after it until the
// overlay has faded; and how many passes the fade took.
void BM_MenuToFirstLevel(benchmark::State& state)
{
    double before = 0.0, load = 0.0, first = 0.0, after = 0.0, passes = 0.0;
    for (auto _ : state) {
        Application application;
        if (!startApplication(application, state))
            return;
        Game& game = *application.game;
        game.setState(GameState::Menu);
        runUntil(application, 10000, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; });
        insideOf(game).levelPath = "data/level/first.xml";
        game.setState(GameState::Play);
        int played = 0;
        for (int pass = 0; pass < 10000 && application.isRunning(); pass++) {
            const bool wasPlaying = game.state() == GameState::Play;
            const TTimer timer;
            application.runPass();
            const double seconds = double(timer.getSeconds());
            passes += 1.0;
            if (!wasPlaying && game.state() == GameState::Play)
                load += seconds;
            else if (!wasPlaying)
                before += seconds;
            else if (played++ == 0)
                first += seconds;
            else
                after += seconds;
            if (wasPlaying && insideOf(game).transitionFade == 0.0f)
                break;
        }
        state.PauseTiming();
        application.shutdown();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["before_s"] = before / n;
    state.counters["load_s"] = load / n;
    state.counters["first_s"] = first / n;
    state.counters["after_s"] = after / n;
    state.counters["passes"] = passes / n;
}
BENCHMARK(BM_MenuToFirstLevel)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One pass of the main loop in the first level: frame, draw and swap, on display. quality and renderScale
// are set as the Options page sets them; 0 keeps the player's own. The level is played, or with
// GameState::Edit opened in the editor as the debug overlay's Edit opens it.
void runFirstLevelFrames(benchmark::State& state, Display display, int quality, int renderScale,
                         GameState entered = GameState::Play)
{
    Application application;
    if (!startApplication(application, state, display))
        return;
    Game& game = *application.game;
    // The game writes changed options to the player's file in its frame: the player's own go back after.
    Registry& registry = *game.registry();
    const int playerQuality = registry.getInt("options.gfx.quality");
    const int playerScale = registry.getInt("options.gfx.renderscale");
    if (quality > 0)
        registry.setInt("options.gfx.quality", quality);
    if (renderScale > 0)
        registry.setInt("options.gfx.renderscale", renderScale);
    if (entered == GameState::Edit) {
        game.editLevel("data/level/first.xml");
    } else {
        insideOf(game).levelPath = "data/level/first.xml";
        game.setState(GameState::Play);
    }
    runUntil(application, 10000, [&] { return game.state() == entered && insideOf(game).transitionFade == 0.0f; });
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state)
        application.runPass();
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    registry.setInt("options.gfx.quality", playerQuality);
    registry.setInt("options.gfx.renderscale", playerScale);
    application.runPass();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["width"] = game.width();
    state.counters["height"] = game.height();
}

void BM_FirstLevelFrame(benchmark::State& state)
{
    runFirstLevelFrames(state, Display::Window, 0, 0);
}
BENCHMARK(BM_FirstLevelFrame)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// Quality Low and render scale 25, what a machine without a graphics card is advised to play at: in the
// window (argument 0) and fullscreen (1).
void BM_FirstLevelFrameLow25(benchmark::State& state)
{
    runFirstLevelFrames(state, Display(state.range(0)), 1, 25);
}
BENCHMARK(BM_FirstLevelFrameLow25)
    ->Arg(int(Display::Window))
    ->Arg(int(Display::Fullscreen))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0)
    ->UseRealTime();

// The same options in the editor's edit view of the first level, in the window.
void BM_FirstLevelEditFrameLow25(benchmark::State& state)
{
    runFirstLevelFrames(state, Display::Window, 1, 25, GameState::Edit);
}
BENCHMARK(BM_FirstLevelEditFrameLow25)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

} // namespace
