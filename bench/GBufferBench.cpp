// bench/GBufferBench.cpp
// The G-buffer passes of one frame of the first level at 1280 x 720 as the player sees it at the spawn
// point, on the machine's OpenGL driver (Mesa's llvmpipe under a virtual X server here), at quality 1, 2
// and 3 and render scales 100 and 50: sky, meshes, the ray-marched voxel shapes, ropes, screens, particles
// and water, timed to the end of the GPU work (glFinish), with the processor time of the whole process per
// frame beside it (cpu_ms, llvmpipe's threads included). No library ray-marches voxel shapes into a
// G-buffer, so there is no peer: the time, the shapes drawn and the covered pixels, which must not be 0.
// Needs the first level's models (target level_model_files).
#include "bench/FirstLevelView.h"
#include "render/FrameRules.h"
#include "render/VisibleLists.h"
#include "support/RendererTestAccess.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Pixels whose linear depth is nearer than the far plane.
int coveredPixels(Renderer& renderer)
{
    std::vector<float> depth(size_t(insideOf(renderer).renderWidth) * size_t(insideOf(renderer).renderHeight));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(renderer).gBuffer.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, insideOf(renderer).renderWidth, insideOf(renderer).renderHeight, GL_RED, GL_FLOAT, depth.data());
    int covered = 0;
    for (float d : depth)
        covered += d < 1.0f;
    return covered;
}

void BM_GBufferPassesFirstLevel(benchmark::State& state)
{
    FirstLevelView world(int(state.range(0)), int(state.range(1)));
    if (!world.loaded || !world.renderer) {
        state.SkipWithError("no GL window, or the first level did not load (are its models built?)");
        return;
    }
    Renderer& renderer = *world.renderer;
    Scene* scene = world.scene();
    const TMat4& projection = world.projection;
    const TMat4& view = world.view;
    renderer.beginFrame(projection, view, scene);
    projectionPlanes(projection, insideOf(renderer).nearPlane, insideOf(renderer).farPlane);
    TMat4 inverseView = view;
    inverseView.invert();
    insideOf(renderer).cameraPosition = TVec3(inverseView.m[12], inverseView.m[13], inverseView.m[14]);
    projection.multiply(insideOf(renderer).vpMatrix, view);
    insideOf(renderer).vpInvMatrix = insideOf(renderer).vpMatrix;
    insideOf(renderer).vpInvMatrix.invert();
    insideOf(renderer).stableVpMatrix = insideOf(renderer).oldStableVpMatrix = insideOf(renderer).vpMatrix;
    insideOf(renderer).frameView = world.world->game.renderView();
    insideOf(renderer).drawViewProjection.projection = projection;
    insideOf(renderer).drawViewProjection.view = view;
    insideOf(renderer).visibleLists->build(projection, view, scene);

    auto drawPasses = [&renderer, &world]() {
        insideOf(renderer).useIdentityViewProjection();
        insideOf(renderer).drawSky();
        world.context->viewProjection = insideOf(renderer).drawViewProjection;
        insideOf(renderer).drawMeshes();
        insideOf(renderer).drawVoxels();
        insideOf(renderer).drawRopes();
        insideOf(renderer).drawScreens();
        insideOf(renderer).drawParticles();
        insideOf(renderer).drawWater();
        glFinish();
    };
    drawPasses();
    const int covered = coveredPixels(renderer);
    if (covered == 0 || glGetError() != GL_NO_ERROR) {
        state.SkipWithError("the passes drew nothing, or left a GL error");
        return;
    }
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state)
        drawPasses();
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
    state.counters["shapes"] = float(insideOf(renderer).visibleLists->visibleCount);
    state.counters["covered"] = float(covered);
}
BENCHMARK(BM_GBufferPassesFirstLevel)
    ->Apply(qualitiesAndScales)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
