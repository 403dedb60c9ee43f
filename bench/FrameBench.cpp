// bench/FrameBench.cpp
// The renderer's whole frame of the first level at 1280 x 720 as the player sees it at the spawn point, on
// the machine's OpenGL driver (Mesa's llvmpipe on all cores under a virtual X server here), timed to the
// end of the GPU work (glFinish), at quality 1, 2 and 3 and render scales 100 and 50, and at quality 1 and
// render scale 25. BM_FirstLevelFrame times Renderer::draw as the game calls it; BM_FirstLevelPlayFrame
// and BM_FirstLevelEditFrame time the whole of the game's frame (Game::frame), in play and in the editor's
// edit view of the same level at the same options, the span the two are compared over;
// BM_FirstLevelFramePasses runs the play view's passes in the same order with a glFinish after each group
// and reports the milliseconds of each group per frame. Beside the wall time each reports the processor
// time of the whole process per frame (cpu_ms, llvmpipe's threads included): on a shared machine the wall
// time depends on the load, the processor time much less. The aim is 60 frames a second, 16.7 ms a frame.
// No library draws this frame, so there is no peer. Needs the first level's models, the textures and the
// skies (all made by the build).
#include "bench/FirstLevelView.h"
#include "game/Camera.h"
#include "script/Hud.h"
#include "core/data/Registry.h"
#include "graphics/TFrameBuffer.h"
#include "platform/Input.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/FrameRules.h"
#include "render/TemporalAA.h"
#include "render/VisibleLists.h"
#include "support/RendererTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int settleFrames = 30;

// The view drawn into a 1280 x 720 target, after settleFrames frames that let the exposure, the
// anti-aliasing and the denoisers settle.
struct FrameWorld : FirstLevelView
{
    FrameWorld(int quality, int renderScale) : FirstLevelView(quality, renderScale)
    {
        if (!loaded || !target.create(TFrameBufferFormat::Rgba8, viewWidth, viewHeight, false, false)) {
            loaded = false;
            return;
        }
        for (int frame = 0; frame < settleFrames; frame++)
            drawFrame();
        glFinish();
    }

    void drawFrame()
    {
        renderer->beginFrame(projection, view, scene());
        renderer->draw(target.getFramebuffer(), viewWidth, viewHeight, world->game.renderView());
    }

    TFrameBuffer target;
};

bool ready(FrameWorld& world, benchmark::State& state)
{
    if (world.loaded && world.renderer && glGetError() == GL_NO_ERROR)
        return true;
    state.SkipWithError("no GL window, the first level did not load (are its models built?), or a GL error");
    return false;
}

// Draws world's frame, finished, each iteration; the process's processor time a frame (llvmpipe's threads
// included) and the frames a second as counters.
template <class World>
void timeFrames(World& world, benchmark::State& state)
{
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        world.drawFrame();
        glFinish();
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuStart) / frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_FirstLevelFrame(benchmark::State& state)
{
    FrameWorld world(int(state.range(0)), int(state.range(1)));
    if (!ready(world, state))
        return;
    timeFrames(world, state);
}
BENCHMARK(BM_FirstLevelFrame)->Apply(qualitiesAndScalesAndLow25)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// What drawing the footing under the floor (the level's one body tagged "unbreakable") costs the frame:
// frames with its shapes drawn and frames without them in turn, in one process, so that a change of the
// machine's load falls on both alike. A shape whose grid has no texture is left out of the draws; taking
// the texture name away for a frame changes nothing else (the footing never changes, so nothing uploads it
// again). Reports the wall milliseconds of each kind of frame and their ratio.
void BM_FirstLevelFrameFooting(benchmark::State& state)
{
    FrameWorld world(int(state.range(0)), int(state.range(1)));
    if (!ready(world, state))
        return;
    TArray<VoxelVolume*> footing;
    TArray<uint32_t> names;
    for (Entity* e : world.scene()->entitiesOfType(EntityBody)) {
        if (!e->hasTag("unbreakable"))
            continue;
        TArray<Shape*, 16> shapes;
        static_cast<Body*>(e)->getShapes(shapes);
        for (Shape* shape : shapes) {
            if (shape->volume && shape->volume->texture != 0) {
                footing.append(shape->volume);
                names.append(shape->volume->texture);
            }
        }
    }
    if (footing.empty()) {
        state.SkipWithError("the level has no body tagged unbreakable");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double with = 0.0, without = 0.0;
    for (auto _ : state) {
        for (int drawn = 0; drawn < 2; drawn++) {
            for (int i = 0; i < footing.count(); i++)
                footing[i]->texture = drawn ? names[i] : 0;
            const Clock::time_point start = Clock::now();
            world.drawFrame();
            glFinish();
            (drawn ? with : without) += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    for (int i = 0; i < footing.count(); i++)
        footing[i]->texture = names[i];
    const double pairs = double(state.iterations());
    state.counters["with_ms"] = with / pairs;
    state.counters["without_ms"] = without / pairs;
    state.counters["ratio"] = without > 0.0 ? with / without : 0.0;
}
BENCHMARK(BM_FirstLevelFrameFooting)
    ->ArgsProduct({{1, 3}, {100, 50}})
    ->ArgNames({"quality", "scale"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(10.0)
    ->UseRealTime();

// The game's own frame (Game::frame) on the first level in the same 1280 x 720 window at the same quality
// and render scale, in play or in the editor's edit view, so that the two are timed over the same span:
// the level entered as the player enters it (the menu's play, or the debug overlay's Edit: Game::editLevel),
// the fade and the switch run by the game's frame, the mouse over the middle of the view, and then each
// frame the whole of Game::frame, timed to the end of the GPU work like the view above. In play that is the
// level's update and fixed steps, the world's draw, the interface ("ui/hud.lua", drawn with the render
// context) and the copy to the window; in the
// editor the view's controls, its draw and the panels.
struct GameFrameWorld : FirstLevelView
{
    GameFrameWorld(int quality, int renderScale, GameState entered) : FirstLevelView(quality, renderScale)
    {
        if (!loaded)
            return;
        GameTestAccess inside = insideOf(world->game);
        inside.input = &input;
        inside.camera = &camera;
        inside.width = viewWidth;
        inside.height = viewHeight;
        inside.frameSecondsSource = [] { return 1.0f / 60.0f; };
        editor.previewFeatures = context->getFeatures();
        // The options were set here, not by the player: nothing for the frame to write to the user's folder.
        if (RegistryNode* options = world->registry.findNode("options", false))
            options->clearChanged();
        live.onMouseMoveTo(viewWidth / 2, viewHeight / 2);
        // The play view's interface draws as the game's does: 1920 x 1080 units onto the window.
        TViewProjection uiView;
        uiView.setPixelOrtho(1920, 1080, 0.0f, 1.0f);
        inside.uiView = uiView;
        hud = std::make_unique<Hud>(context.get(), viewWidth, viewHeight, uiView);
        inside.hud = hud.get();
        if (entered == GameState::Edit)
            world->game.editLevel("data/level/first.xml");
        else {
            // From an empty scene, as from the menu: the game loads the level itself and takes its reading
            // of memory with no level.
            world->scene().clear();
            world->game.playLevel("data/level/first.xml", "", "");
        }
        for (int frame = 0; frame < 600 && !(inside.state == entered && inside.transitionFade == 0.0f); frame++)
            drawFrame();
        loaded = inside.state == entered && (entered == GameState::Edit ? editor.root != nullptr : hud->loaded);
        for (int frame = 0; loaded && frame < settleFrames; frame++)
            drawFrame();
        glFinish();
    }

    // The document's previews go while the game whose palettes, files and renderer they came from stands.
    ~GameFrameWorld()
    {
        if (world) {
            editor.reset();
            insideOf(world->game).hud = &world->hud;
        }
    }
    GameFrameWorld(const GameFrameWorld&) = delete;
    GameFrameWorld& operator=(const GameFrameWorld&) = delete;

    void drawFrame()
    {
        live.beginFrame();
        world->game.frame(live);
    }

    // The game's copy of the input, and the window's; the play view's camera.
    Input input, live;
    Camera camera;
    // The play view's interface, with the render context the test game's own has not.
    std::unique_ptr<Hud> hud;
};

void timeGameFrames(benchmark::State& state, GameState entered)
{
    GameFrameWorld world(int(state.range(0)), int(state.range(1)), entered);
    if (!world.loaded || glGetError() != GL_NO_ERROR) {
        state.SkipWithError("no GL window, the first level did not open, or a GL error");
        return;
    }
    timeFrames(world, state);
}

// The game's frame in play, at the spawn point: what BM_FirstLevelEditFrame is measured beside.
void BM_FirstLevelPlayFrame(benchmark::State& state)
{
    timeGameFrames(state, GameState::Play);
}
BENCHMARK(BM_FirstLevelPlayFrame)
    ->Apply(qualitiesAndScalesAndLow25)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0)
    ->UseRealTime();

// The game's frame in the editor's edit view of the same level.
void BM_FirstLevelEditFrame(benchmark::State& state)
{
    timeGameFrames(state, GameState::Edit);
}
BENCHMARK(BM_FirstLevelEditFrame)
    ->Apply(qualitiesAndScalesAndLow25)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0)
    ->UseRealTime();

// The groups of Renderer::draw, in its order; each ends with glFinish and adds its time to its counter.
enum PassGroup { GBuffer, Lighting, Reflection, Composite, PostEffects, Overlays, PassGroupCount };
const char* const passGroupNames[PassGroupCount] = {"gbuffer", "lighting", "reflection",
                                                    "composite", "post", "overlay_copy"};

void BM_FirstLevelFramePasses(benchmark::State& state)
{
    FrameWorld world(int(state.range(0)), int(state.range(1)));
    if (!ready(world, state))
        return;
    Renderer& r = *world.renderer;
    RendererTestAccess in(r);
    TRenderContext& context = *world.context;
    const TMat4& projection = world.projection;
    const TMat4& view = world.view;
    double milliseconds[PassGroupCount] = {};
    double cpuMilliseconds[PassGroupCount] = {};
    using Clock = std::chrono::steady_clock;

    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double cpuStart = processCpuMilliseconds();
        auto endGroup = [&](PassGroup group) {
            glFinish();
            const Clock::time_point now = Clock::now();
            const double cpuNow = processCpuMilliseconds();
            milliseconds[group] += std::chrono::duration<double, std::milli>(now - start).count();
            cpuMilliseconds[group] += cpuNow - cpuStart;
            start = now;
            cpuStart = cpuNow;
        };
        r.beginFrame(projection, view, world.scene());
        in.frameView = world.world->game.renderView();
        // The frame's matrices, as Renderer::draw sets them.
        TViewProjection caller;
        caller.projection = projection;
        caller.view = view;
        projectionPlanes(projection, in.nearPlane, in.farPlane);
        TMat4 inverseView = view;
        inverseView.invert();
        in.cameraPosition = TVec3(inverseView.m[12], inverseView.m[13], inverseView.m[14]);
        in.oldStableVpMatrix = in.stableVpMatrix;
        projection.multiply(in.stableVpMatrix, view);
        in.temporalAA->jitterScale = 1.0f - in.screenFocusFade();
        in.temporalAA->advance();
        TMat4 jitter;
        in.temporalAA->getJitter(jitter);
        jitter.multiply(in.drawViewProjection.projection, projection);
        in.drawViewProjection.view = view;
        in.drawViewProjection.projection.multiply(in.vpMatrix, view);
        in.vpInvMatrix = in.vpMatrix;
        in.vpInvMatrix.invert();
        in.visibleLists->build(in.drawViewProjection.projection, view, r.world);

        in.useIdentityViewProjection();
        in.drawSky();
        context.viewProjection = in.drawViewProjection;
        in.drawMeshes();
        in.drawVoxels();
        in.drawRopes();
        in.drawScreens();
        in.drawParticles();
        in.drawWater();
        endGroup(GBuffer);

        in.useIdentityViewProjection();
        in.drawWetness();
        in.depthOfField->updateFocus(in.gBuffer.getColorTexture(4));
        in.smoothNormals();
        in.drawLighting();
        in.drawFog();
        endGroup(Lighting);

        in.drawReflection();
        endGroup(Reflection);

        in.composite();
        context.viewProjection = in.drawViewProjection;
        in.drawSprites();
        in.drawBoundary();
        endGroup(Composite);

        in.useIdentityViewProjection();
        in.measureBrightness();
        in.updateExposure();
        in.applyDepthOfField();
        in.temporalAA->resolve(in.compositeTarget.getColorTexture(0), in.gBuffer.getColorTexture(3), r.quadMesh);
        in.bloom->draw(in.temporalAA->getHistory().getColorTexture(0),
                      in.exposureTargets[in.writeIndex].getColorTexture(0), r.quadMesh, in.gBuffer.getColorTexture(3),
                      1.0f, 0.02f);
        in.post();
        endGroup(PostEffects);

        in.drawOutlines();
        context.viewProjection = caller;
        in.drawLines();
        in.useIdentityViewProjection();
        in.drawLensFlash();
        context.viewProjection = caller;
        in.drawDebug();
        in.useIdentityViewProjection();
        in.finalCopy(world.target.getFramebuffer(), viewWidth, viewHeight);
        r.pointLights.clear();
        endGroup(Overlays);
    }
    const double frames = double(state.iterations());
    for (int group = 0; group < PassGroupCount; group++) {
        const std::string name = passGroupNames[group];
        state.counters[name + "_ms"] = milliseconds[group] / frames;
        state.counters[name + "_cpu_ms"] = cpuMilliseconds[group] / frames;
    }
}
BENCHMARK(BM_FirstLevelFramePasses)
    ->Apply(qualitiesAndScales)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0)
    ->UseRealTime();

} // namespace
