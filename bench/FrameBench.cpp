// bench/FrameBench.cpp
// The renderer's whole frame of the first level at 1280 x 720 as the player sees it at the spawn point, on
// the machine's OpenGL driver (Mesa's llvmpipe on all cores under a virtual X server here), timed to the
// end of the GPU work (glFinish), at quality 1, 2 and 3 and render scales 100 and 50. BM_FirstLevelFrame
// times Renderer::draw as the game calls it; BM_FirstLevelFramePasses runs the same passes in the same order
// with a glFinish after each group and reports the milliseconds of each group per frame. Beside the wall
// time each reports the processor time of the whole process per frame (cpu_ms, llvmpipe's threads
// included): on a shared machine the wall time depends on the load, the processor time much less. The aim
// is 60 frames a second, 16.7 ms a frame. No library draws this frame, so there is no peer. Needs the first
// level's models, the textures and the skies (all made by the build).
#include "bench/FirstLevelView.h"
#include "graphics/TFrameBuffer.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/FrameRules.h"
#include "render/TemporalAA.h"
#include "render/VisibleLists.h"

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

void BM_FirstLevelFrame(benchmark::State& state)
{
    FrameWorld world(int(state.range(0)), int(state.range(1)));
    if (!ready(world, state))
        return;
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        world.drawFrame();
        glFinish();
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuStart) / frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstLevelFrame)->Apply(qualitiesAndScales)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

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
        r.frameView = world.world->game.renderView();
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
        r.visibleLists->build(r.drawViewProjection.projection, view, r.world);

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
        r.finalCopy(world.target.getFramebuffer(), viewWidth, viewHeight);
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
