// bench/FrameBench.cpp
// The renderer's whole frame of the first level at 1280 x 720 from its spawn point, on the machine's OpenGL
// driver (Mesa's llvmpipe on all cores under a virtual X server here), timed to the end of the GPU work
// (glFinish). BM_FirstLevelFrame times Renderer::draw as the game calls it; BM_FirstLevelFramePasses runs
// the same passes in the same order with a glFinish after each group and reports the milliseconds of each
// group per frame. The aim is 60 frames a second, 16.7 ms a frame. No library draws this frame, so there is
// no peer. Needs the first level's models, the textures and the skies (all made by the build).
#include "core/math/TMat4.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TRenderContext.h"
#include "platform/TWindow.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/FrameRules.h"
#include "render/Renderer.h"
#include "render/TemporalAA.h"
#include "render/VisibleLists.h"
#include "tests/game/TestGame.h"
#include "tests/support/VirtualScreen.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
constexpr int settleFrames = 30;

// A window for the GL context and the first level loaded into a test Game whose renderer draws into a
// 1280 x 720 target, with the eyes at the spawn point.
struct FrameWorld
{
    FrameWorld() : screen(1920, 1080), pool(int(std::thread::hardware_concurrency()))
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        window.setMessageBoxesShown(false);
        if (!window.create(1, 0, "Brokvale", nullptr))
            return;
        world = std::make_unique<TestGame>();
        context = std::make_unique<TRenderContext>();
        renderer = std::make_unique<Renderer>(context.get(), frameWidth, frameHeight);
        world->game.renderer = renderer.get();
        world->game.renderContext = context.get();
        world->game.editor = &editor;
        world->game.threadPool = &pool;
        editor.voxFileCache = &world->voxFileCache;
        world->game.levelPath = "data/level/first.xml";
        loaded = world->game.scene->loadXml("data/level/first.xml") &&
                 target.create(TFrameBufferFormat::Rgba8, frameWidth, frameHeight, false, false);
        if (!loaded)
            return;
        world->game.paletteStore->upload();
        TTransform eye = world->game.scene->spawnTransform;
        eye.position.y += 1.7f;
        mat4Perspective(projection, float(frameWidth) / float(frameHeight), 90.0f, 0.2f, 500.0f);
        mat4FromTransform(view, eye);
        view.invert();
        for (int frame = 0; frame < settleFrames; frame++)
            drawFrame();
        glFinish();
    }
    ~FrameWorld()
    {
        if (world) {
            // The volumes hand their texture names back to the renderer, which goes after them.
            world->scene().clear();
            world.reset();
        }
        renderer.reset();
        context.reset();
    }

    void drawFrame()
    {
        renderer->beginFrame(projection, view, world->game.scene);
        renderer->draw(target.getFramebuffer(), frameWidth, frameHeight, projection, view);
    }

    VirtualScreen screen;
    TWindow window;
    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Renderer> renderer;
    TFrameBuffer target;
    TMat4 projection, view;
    bool loaded = false;
};

bool ready(FrameWorld& world, benchmark::State& state)
{
    if (world.loaded && world.renderer && glGetError() == GL_NO_ERROR)
        return true;
    state.SkipWithError("no GL window, the first level did not load (are its models built?), or a GL error");
    return false;
}

void BM_FirstLevelFrame(benchmark::State& state)
{
    FrameWorld world;
    if (!ready(world, state))
        return;
    for (auto _ : state) {
        world.drawFrame();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstLevelFrame)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// The groups of Renderer::draw, in its order; each ends with glFinish and adds its time to its counter.
enum PassGroup { GBuffer, Lighting, Reflection, Composite, PostEffects, Overlays, PassGroupCount };
const char* const passGroupNames[PassGroupCount] = {"gbuffer_ms", "lighting_ms", "reflection_ms",
                                                    "composite_ms", "post_ms", "overlay_copy_ms"};

void BM_FirstLevelFramePasses(benchmark::State& state)
{
    FrameWorld world;
    if (!ready(world, state))
        return;
    Renderer& r = *world.renderer;
    TRenderContext& context = *world.context;
    const TMat4& projection = world.projection;
    const TMat4& view = world.view;
    double milliseconds[PassGroupCount] = {};
    using Clock = std::chrono::steady_clock;

    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        auto endGroup = [&](PassGroup group) {
            glFinish();
            const Clock::time_point now = Clock::now();
            milliseconds[group] += std::chrono::duration<double, std::milli>(now - start).count();
            start = now;
        };
        r.beginFrame(projection, view, world.world->game.scene);
        // The frame's matrices, as Renderer::draw sets them.
        TViewProjection caller;
        caller.projection = projection;
        caller.view = view;
        projectionPlanes(projection, r.nearPlane, r.farPlane);
        TMat4 inverseView = view;
        inverseView.invert();
        r.cameraPosition = TVec3(inverseView.m[12], inverseView.m[13], inverseView.m[14]);
        r.oldStableVpMatrix = r.stableVpMatrix;
        projection.multiply(r.stableVpMatrix, view);
        r.temporalAA->jitterScale = 1.0f - r.screenFocusFade();
        r.temporalAA->advance();
        TMat4 jitter;
        r.temporalAA->getJitter(jitter);
        jitter.multiply(r.drawViewProjection.projection, projection);
        r.drawViewProjection.view = view;
        r.drawViewProjection.projection.multiply(r.vpMatrix, view);
        r.vpInvMatrix = r.vpMatrix;
        r.vpInvMatrix.invert();
        r.visibleLists->build(r.drawViewProjection.projection, view, r.scene);

        r.useIdentityViewProjection();
        r.drawSky();
        context.viewProjection = r.drawViewProjection;
        r.drawMeshes();
        r.drawVoxels();
        r.drawRopes();
        r.drawScreens();
        r.drawParticles();
        r.drawWater();
        endGroup(GBuffer);

        r.useIdentityViewProjection();
        r.drawWetness();
        r.depthOfField->updateFocus(r.gBuffer.getColorTexture(4));
        r.smoothNormals();
        r.drawLighting();
        r.drawFog();
        endGroup(Lighting);

        r.smoothNormals();
        r.drawReflection();
        endGroup(Reflection);

        r.composite();
        context.viewProjection = r.drawViewProjection;
        r.drawSprites();
        r.drawBoundary();
        endGroup(Composite);

        r.useIdentityViewProjection();
        r.measureBrightness();
        r.updateExposure();
        r.applyDepthOfField();
        r.temporalAA->resolve(r.compositeTarget.getColorTexture(0), r.gBuffer.getColorTexture(3), r.quadMesh);
        r.bloom->draw(r.temporalAA->getHistory().getColorTexture(0),
                      r.exposureTargets[r.writeIndex].getColorTexture(0), r.quadMesh, r.gBuffer.getColorTexture(3),
                      1.0f, 0.02f);
        r.post();
        endGroup(PostEffects);

        r.drawOutlines();
        context.viewProjection = caller;
        r.drawLines();
        r.useIdentityViewProjection();
        r.drawLensFlash();
        context.viewProjection = caller;
        r.drawDebug();
        r.useIdentityViewProjection();
        r.finalCopy(world.target.getFramebuffer(), frameWidth, frameHeight);
        r.pointLights.clear();
        endGroup(Overlays);
    }
    for (int group = 0; group < PassGroupCount; group++)
        state.counters[passGroupNames[group]] = milliseconds[group] / double(state.iterations());
}
BENCHMARK(BM_FirstLevelFramePasses)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

} // namespace
