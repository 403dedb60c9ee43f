// bench/GBufferBench.cpp
// The G-buffer passes of one frame of the first level at 320 x 180 on the machine's OpenGL driver (Mesa's
// llvmpipe under a virtual X server here): sky, meshes, the ray-marched voxel shapes, ropes, screens,
// particles and water, timed to the end of the GPU work (glFinish). The view is the level's spawn point.
// No library ray-marches voxel shapes into a G-buffer, so there is no peer: the time, the shapes drawn
// and the covered pixels, which must not be 0. Needs the first level's models (target level_model_files).
#include "core/math/TMat4.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "platform/TWindow.h"
#include "render/Renderer.h"
#include "render/VisibleLists.h"
#include "tests/game/TestGame.h"
#include "tests/support/VirtualScreen.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int renderWidth = 320;
constexpr int renderHeight = 180;

// A window for the GL context, the first level loaded into a test Game whose renderer draws.
struct GBufferWorld
{
    GBufferWorld() : screen(1280, 1024), pool(8)
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        window.setMessageBoxesShown(false);
        if (!window.create(1, 0, "Brokvale", nullptr))
            return;
        world = std::make_unique<TestGame>();
        context = std::make_unique<TRenderContext>();
        renderer = std::make_unique<Renderer>(context.get(), renderWidth, renderHeight);
        world->game.renderer = renderer.get();
        world->game.renderContext = context.get();
        world->game.editor = &editor;
        world->game.threadPool = &pool;
        editor.voxFileCache = &world->voxFileCache;
        world->game.levelPath = "data/level/first.xml";
        loaded = world->game.scene->loadXml("data/level/first.xml");
        world->game.paletteStore->upload();
    }
    ~GBufferWorld()
    {
        if (world) {
            // The volumes hand their texture names back to the renderer, which goes after them.
            world->scene().clear();
            world.reset();
        }
        renderer.reset();
        context.reset();
    }

    VirtualScreen screen;
    TWindow window;
    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Renderer> renderer;
    bool loaded = false;
};

// Pixels whose linear depth is nearer than the far plane.
int coveredPixels(Renderer& renderer)
{
    std::vector<float> depth(size_t(renderWidth * renderHeight));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer.gBuffer.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, renderWidth, renderHeight, GL_RED, GL_FLOAT, depth.data());
    int covered = 0;
    for (float d : depth)
        covered += d < 1.0f;
    return covered;
}

void BM_GBufferPassesFirstLevel(benchmark::State& state)
{
    GBufferWorld world;
    if (!world.loaded || !world.renderer) {
        state.SkipWithError("no GL window, or the first level did not load (are its models built?)");
        return;
    }
    Renderer& renderer = *world.renderer;
    Scene* scene = world.world->game.scene;

    // The player's eyes at the spawn point, as the game's projection makes them.
    TTransform eye = scene->spawnTransform;
    eye.position.y += 1.7f;
    TMat4 projection, view;
    mat4Perspective(projection, float(renderWidth) / float(renderHeight), 90.0f, 0.2f, 500.0f);
    mat4FromTransform(view, eye);
    view.invert();
    renderer.beginFrame(projection, view, scene);
    renderer.nearPlane = 0.2f;
    renderer.farPlane = 500.0f;
    renderer.cameraPosition = eye.position;
    projection.multiply(renderer.vpMatrix, view);
    renderer.vpInvMatrix = renderer.vpMatrix;
    renderer.vpInvMatrix.invert();
    renderer.stableVpMatrix = renderer.oldStableVpMatrix = renderer.vpMatrix;
    renderer.visibleLists->build(projection, view, scene);
    world.context->viewProjection.projection = projection;
    world.context->viewProjection.view = view;

    auto drawPasses = [&renderer, &world, &projection, &view]() {
        world.context->viewProjection.resetProjection();
        world.context->viewProjection.resetView();
        renderer.drawSky();
        world.context->viewProjection.projection = projection;
        world.context->viewProjection.view = view;
        renderer.drawMeshes();
        renderer.drawVoxels();
        renderer.drawRopes();
        renderer.drawScreens();
        renderer.drawParticles();
        renderer.drawWater();
        glFinish();
    };
    drawPasses();
    const int covered = coveredPixels(renderer);
    if (covered == 0 || glGetError() != GL_NO_ERROR) {
        state.SkipWithError("the passes drew nothing, or left a GL error");
        return;
    }
    for (auto _ : state)
        drawPasses();
    state.counters["shapes"] = float(renderer.visibleLists->visibleCount);
    state.counters["covered"] = float(covered);
}
BENCHMARK(BM_GBufferPassesFirstLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
