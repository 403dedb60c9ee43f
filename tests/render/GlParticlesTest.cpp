// tests/render/GlParticlesTest.cpp
// The renderer's particle pass on Mesa: a scene's billboards built, uploaded and drawn into the G-buffer,
// read back target by target.
#include "support/GlTargets.h"
#include "support/GlTest.h"

#include "core/data/Registry.h"
#include "core/math/TMat4.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int width = 64;
constexpr int height = 48;



class GlParticles : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        game.registry = &registry;
        game.renderContext = context.get();
        g_game = &game;
        scene = std::make_unique<Scene>();
        game.scene = scene.get();
        registry.setInt("options.gfx.quality", 3);
        registry.setInt("options.gfx.renderscale", 100);
        renderer = std::make_unique<Renderer>(context.get(), width, height);
        game.renderer = renderer.get();
        // A fully covering atlas, whatever the data folder holds.
        const std::vector<uint8_t> white(4 * 4 * 4, 255);
        ASSERT_TRUE(renderer->particleTexture.create(TTextureFormat::Rgba, 4, 4));
        ASSERT_TRUE(renderer->particleTexture.upload(white.data(), false));
    }

    void TearDown() override
    {
        renderer.reset();
        scene.reset();
        context.reset();
        g_game = nullptr;
        GlTest::TearDown();
    }

    // Clears the G-buffer as the earlier passes leave it: black, the linear depth at sceneDepth (over the far
    // plane) everywhere; then the matrices of a camera at the origin looking down -Z, and the particle pass.
    void drawParticlePass(float sceneDepth = 1.0f)
    {
        Renderer& r = *renderer;
        const GLfloat zero[4] = {0, 0, 0, 0}, far[4] = {sceneDepth, 0, 0, 0};
        glBindFramebuffer(GL_FRAMEBUFFER, r.gBuffer.getFramebuffer());
        for (int i = 0; i < 4; i++)
            glClearBufferfv(GL_COLOR, i, zero);
        glClearBufferfv(GL_COLOR, 4, far);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        context->reset();

        TMat4 projection, view;
        mat4Perspective(projection, float(width) / float(height), 90.0f, 0.2f, 500.0f);
        r.scene = scene.get();
        r.farPlane = 500.0f;
        r.nearPlane = 0.2f;
        r.cameraPosition = TVec3();
        projection.multiply(r.stableVpMatrix, view);
        r.oldStableVpMatrix = r.stableVpMatrix;
        r.vpMatrix = r.stableVpMatrix;
        r.vpInvMatrix = r.vpMatrix;
        r.vpInvMatrix.invert();
        context->viewProjection.projection = projection;
        context->viewProjection.view = view;
        for (ParticleSystem* system : scene->particleSystems)
            system->buildMesh();  // as the scene's frame preparation does
        r.drawParticles();
    }

    Game game;
    Registry registry;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
};

} // namespace

TEST_F(GlParticles, aParticleIsDrawnIntoEveryGBufferTarget)
{
    // An opaque, glowing particle 5 m ahead, 1 m across, on the fire system (no fading, no collision).
    Particle p;
    p.startColor = p.endColor = TColor(0.8f, 0.4f, 0.2f, 1.0f);
    p.emissiveStart = p.emissiveEnd = 2.0f;
    p.radiusStart = p.radiusEnd = 1.0f;
    scene->fireParticles->spawn(p, TVec3(0, 0, -5), TVec3(), 10.0f, 0);
    scene->fireParticles->update(1.0f / 60.0f);
    for (int frame = 0; frame < 30; frame++)
        scene->fireParticles->writeMesh(ParticleView());  // let the smoothed size settle at the radius
    drawParticlePass();

    const int cx = width / 2, cy = height / 2;
    const FloatPixel albedo = readTexel(renderer->gBuffer, 0, cx, cy);
    EXPECT_NEAR(albedo.r, 0.8f, 2e-3f);
    EXPECT_NEAR(albedo.g, 0.4f, 2e-3f);
    EXPECT_NEAR(albedo.b, 0.2f, 2e-3f);
    const FloatPixel normal = readTexel(renderer->gBuffer, 1, cx, cy);
    EXPECT_NEAR(std::sqrt(normal.r * normal.r + normal.g * normal.g + normal.b * normal.b), 1.0f, 0.03f);
    EXPECT_NEAR(readTexel(renderer->gBuffer, 2, cx, cy).a, 2.0f, 1e-3f) << "its emission";
    const FloatPixel motion = readTexel(renderer->gBuffer, 3, cx, cy);
    EXPECT_NEAR(motion.r, 0.0f, 1e-5f) << "it has not moved";
    EXPECT_NEAR(motion.g, 0.0f, 1e-5f);
    // The centre of the billboard stands out toward the camera by its size.
    const float depth = readTexel(renderer->gBuffer, 4, cx, cy).r * 500.0f;
    EXPECT_GT(depth, 3.8f);
    EXPECT_LT(depth, 5.0f);

    // The corners of the view stay empty: depth at the far plane, black.
    EXPECT_EQ(readTexel(renderer->gBuffer, 4, 1, 1).r, 1.0f);
    EXPECT_EQ(readTexel(renderer->gBuffer, 0, 1, 1).r, 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlParticles, hiddenBehindGeometryAndTooCloseToTheCamera)
{
    Particle p;
    p.startColor = p.endColor = TColor(1, 1, 1, 1);
    p.radiusStart = p.radiusEnd = 0.6f;
    scene->fireParticles->spawn(p, TVec3(0, 0, -12), TVec3(), 10.0f, 0);
    p.radiusStart = p.radiusEnd = 0.05f;
    scene->fireParticles->spawn(p, TVec3(0.15f, 0, -0.2f), TVec3(), 10.0f, 0);  // within 0.4 m of the eye
    scene->fireParticles->update(1.0f / 60.0f);

    // Geometry at 3 m: the particle at 12 m is behind it, further than the soft contact's 0.01 of the far
    // plane (5 m).
    drawParticlePass(3.0f / 500.0f);
    EXPECT_EQ(readTexel(renderer->gBuffer, 0, width / 2, height / 2).r, 0.0f) << "behind the wall";
    // The near particle lies right of the centre; nothing of it is drawn.
    for (int x = width / 2; x < width; x++)
        EXPECT_EQ(readTexel(renderer->gBuffer, 0, x, height / 2).r, 0.0f) << x;

    drawParticlePass();
    EXPECT_NEAR(readTexel(renderer->gBuffer, 0, width / 2, height / 2).r, 1.0f, 2e-3f) << "nothing in front";
}
