// tests/render/GlParticlesTest.cpp
// The renderer's particle pass on Mesa: a scene's billboards built, uploaded and drawn into the G-buffer,
// read back target by target.
#include "support/GameTestAccess.h"
#include "support/GlTargets.h"
#include "support/GlTest.h"

#include "core/data/Registry.h"
#include "core/math/TMat4.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/RendererTestAccess.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
        insideOf(game).registry = &registry;
        insideOf(game).renderContext = context.get();
        g_game = &game;
        scene = std::make_unique<Scene>();
        insideOf(game).scene = scene.get();
        registry.setInt("options.gfx.quality", 3);
        registry.setInt("options.gfx.renderscale", 100);
        renderer = std::make_unique<Renderer>(context.get(), width, height, game.renderServices());
        insideOf(game).renderer = renderer.get();
        // A fully covering atlas, whatever the data folder holds.
        const std::vector<uint8_t> white(4 * 4 * 4, 255);
        ASSERT_TRUE(insideOf(*renderer).particleTexture.create(TTextureFormat::Rgba, 4, 4));
        ASSERT_TRUE(insideOf(*renderer).particleTexture.upload(white.data(), false));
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
        RendererTestAccess in(r);
        const GLfloat zero[4] = {0, 0, 0, 0}, far[4] = {sceneDepth, 0, 0, 0};
        glBindFramebuffer(GL_FRAMEBUFFER, in.gBuffer.getFramebuffer());
        for (int i = 0; i < 4; i++)
            glClearBufferfv(GL_COLOR, i, zero);
        glClearBufferfv(GL_COLOR, 4, far);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        context->reset();

        TMat4 projection, view;
        mat4Perspective(projection, float(width) / float(height), 90.0f, 0.2f, 500.0f);
        r.world = scene.get();
        in.farPlane = 500.0f;
        in.nearPlane = 0.2f;
        in.cameraPosition = TVec3();
        projection.multiply(in.stableVpMatrix, view);
        in.oldStableVpMatrix = in.stableVpMatrix;
        in.vpMatrix = in.stableVpMatrix;
        in.vpInvMatrix = in.vpMatrix;
        in.vpInvMatrix.invert();
        context->viewProjection.projection = projection;
        context->viewProjection.view = view;
        for (ParticleSystem* system : scene->particleSystemList())
            system->buildMesh(ParticleView(), true);  // as the scene's frame preparation does, without a camera
        in.drawParticles();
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
    scene->particles(GameplayParticles::Fire)->spawn(p, TVec3(0, 0, -5), TVec3(), 10.0f, 0);
    scene->particles(GameplayParticles::Fire)->update(1.0f / 60.0f, ParticleStep{scene.get(), game.threadPool(), game.frameCount()});
    for (int frame = 0; frame < 30; frame++)
        scene->particles(GameplayParticles::Fire)->writeMesh(ParticleView());  // let the smoothed size settle at the radius
    drawParticlePass();

    const int cx = width / 2, cy = height / 2;
    const FloatPixel albedo = readTexel(insideOf(*renderer).gBuffer, 0, cx, cy);
    EXPECT_NEAR(albedo.r, 0.8f, 2e-3f);
    EXPECT_NEAR(albedo.g, 0.4f, 2e-3f);
    EXPECT_NEAR(albedo.b, 0.2f, 2e-3f);
    const FloatPixel normal = readTexel(insideOf(*renderer).gBuffer, 1, cx, cy);
    EXPECT_NEAR(std::sqrt(normal.r * normal.r + normal.g * normal.g + normal.b * normal.b), 1.0f, 0.03f);
    EXPECT_NEAR(readTexel(insideOf(*renderer).gBuffer, 2, cx, cy).a, 2.0f, 1e-3f) << "its emission";
    const FloatPixel motion = readTexel(insideOf(*renderer).gBuffer, 3, cx, cy);
    EXPECT_NEAR(motion.r, 0.0f, 1e-5f) << "it has not moved";
    EXPECT_NEAR(motion.g, 0.0f, 1e-5f);
    // The centre of the billboard stands out toward the camera by its size.
    const float depth = readTexel(insideOf(*renderer).gBuffer, 4, cx, cy).r * 500.0f;
    EXPECT_GT(depth, 3.8f);
    EXPECT_LT(depth, 5.0f);

    // The corners of the view stay empty: depth at the far plane, black.
    EXPECT_EQ(readTexel(insideOf(*renderer).gBuffer, 4, 1, 1).r, 1.0f);
    EXPECT_EQ(readTexel(insideOf(*renderer).gBuffer, 0, 1, 1).r, 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlParticles, hiddenBehindGeometryAndTooCloseToTheCamera)
{
    Particle p;
    p.startColor = p.endColor = TColor(1, 1, 1, 1);
    p.radiusStart = p.radiusEnd = 0.6f;
    scene->particles(GameplayParticles::Fire)->spawn(p, TVec3(0, 0, -12), TVec3(), 10.0f, 0);
    p.radiusStart = p.radiusEnd = 0.05f;
    scene->particles(GameplayParticles::Fire)->spawn(p, TVec3(0.15f, 0, -0.2f), TVec3(), 10.0f, 0);  // within 0.4 m of the eye
    scene->particles(GameplayParticles::Fire)->update(1.0f / 60.0f, ParticleStep{scene.get(), game.threadPool(), game.frameCount()});

    // Geometry at 3 m: the particle at 12 m is behind it, further than the soft contact's 0.01 of the far
    // plane (5 m).
    drawParticlePass(3.0f / 500.0f);
    EXPECT_EQ(readTexel(insideOf(*renderer).gBuffer, 0, width / 2, height / 2).r, 0.0f) << "behind the wall";
    // The near particle lies right of the centre; nothing of it is drawn.
    for (int x = width / 2; x < width; x++)
        EXPECT_EQ(readTexel(insideOf(*renderer).gBuffer, 0, x, height / 2).r, 0.0f) << x;

    drawParticlePass();
    EXPECT_NEAR(readTexel(insideOf(*renderer).gBuffer, 0, width / 2, height / 2).r, 1.0f, 2e-3f) << "nothing in front";
}

// The smoke's tile of the generated atlas draws a soft round puff: each pixel of the billboard survives
// the dithering about as often as the square root of the atlas's (linearized) red at the texture
// coordinate the pyramid gives it, so the puff thins towards its rim and nothing is drawn in the corners of
// the billboard's square. A flat atlas (or coverage kept anywhere but in red) draws a hard square.
TEST_F(GlParticles, theSmokePuffFadesTowardsItsRim)
{
    constexpr int bigWidth = 256, bigHeight = 192;  // the fixture's aspect, enough pixels to count
    {
        ScopedWorkingDirectory source(BROKVALE_SOURCE_DIR);
        renderer = std::make_unique<Renderer>(context.get(), bigWidth, bigHeight, game.renderServices());
        insideOf(game).renderer = renderer.get();
    }
    const TTexture& atlas = insideOf(*renderer).particleTexture;
    ASSERT_EQ(atlas.getWidth(), 512) << "the generated atlas, as the renderer loads it";
    std::vector<uint8_t> texels(size_t(512 * 512 * 4));
    glBindTexture(GL_TEXTURE_2D, atlas.getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The red channel at texture coordinate (u, v), filtered bilinearly from level 0.
    auto red = [&](float u, float v) {
        const float x = u * 512.0f - 0.5f, y = v * 512.0f - 0.5f;
        const int x0 = std::clamp(int(std::floor(x)), 0, 510), y0 = std::clamp(int(std::floor(y)), 0, 510);
        const float fx = std::clamp(x - float(x0), 0.0f, 1.0f), fy = std::clamp(y - float(y0), 0.0f, 1.0f);
        auto at = [&](int i, int j) { return float(texels[size_t((j * 512 + i) * 4)]) / 255.0f; };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };

    // White and opaque, 4 m ahead, unturned, on the fire system (no fading); tile 0 is the smoke's.
    Particle p;
    p.startColor = p.endColor = TColor(1, 1, 1, 1);
    p.radiusStart = p.radiusEnd = 1.5f;
    scene->particles(GameplayParticles::Fire)->spawn(p, TVec3(0, 0, -4), TVec3(), 10.0f, 0);
    scene->particles(GameplayParticles::Fire)->update(1.0f / 60.0f, ParticleStep{scene.get(), game.threadPool(), game.frameCount()});
    ASSERT_EQ(scene->particles(GameplayParticles::Fire)->particles.count(), 1);
    scene->particles(GameplayParticles::Fire)->particles[0].rotation = 0.0f;
    drawParticlePass();
    const Particle& drawn = scene->particles(GameplayParticles::Fire)->particles[0];
    const float size = drawn.displaySize;
    const float z = drawn.position.z;
    ASSERT_NEAR(drawn.position.x, 0.0f, 1e-5f);
    ASSERT_NEAR(drawn.position.y, 0.0f, 1e-5f);
    ASSERT_GT(size, 0.5f);

    // The billboard is a pyramid facing the camera: its surface is z = z + size - max(|x|, |y|), its
    // centre at the tile's centre and its square's rim at the tile's edge (0.125 from the centre).
    const TMat4& projection = context->viewProjection.projection;
    const std::vector<FloatPixel> albedo = readTarget(insideOf(*renderer).gBuffer, 0);
    struct Bin
    {
        double expected = 0, drawn = 0;
        int pixels = 0;
    };
    Bin bins[3];  // by expected coverage: below 0.5, 0.5 to 0.85, above 0.85
    Bin centre, rim;  // texture radius below 0.3, and 0.55 to 0.8, of the tile's half
    int cornerPixels = 0, cornerDrawn = 0;
    for (int j = 0; j < bigHeight; j++) {
        for (int i = 0; i < bigWidth; i++) {
            const float a = ((float(i) + 0.5f) / bigWidth * 2 - 1) / projection.m[0];
            const float b = ((float(j) + 0.5f) / bigHeight * 2 - 1) / projection.m[5];
            const float slope = std::max(std::fabs(a), std::fabs(b));
            const float t = -(z + size) / (1.0f - slope);
            const float x = t * a, y = t * b;
            if (!(t > 0.0f) || std::max(std::fabs(x), std::fabs(y)) > size)
                continue;  // off the billboard
            const float du = x / size * 0.125f, dv = -y / size * 0.125f;
            const float radius = std::sqrt(du * du + dv * dv) / 0.125f;
            const bool isDrawn = albedo[size_t(j * bigWidth + i)].r > 0.5f;
            if (radius > 0.85f) {
                cornerPixels++;
                cornerDrawn += isDrawn;
                continue;
            }
            const float expected = std::sqrt(red(0.125f + du, 0.125f + dv));
            Bin& bin = bins[expected < 0.5f ? 0 : (expected < 0.85f ? 1 : 2)];
            for (Bin* into : {&bin, radius < 0.3f ? &centre : nullptr, radius > 0.55f && radius < 0.8f ? &rim : nullptr}) {
                if (!into)
                    continue;
                into->expected += expected;
                into->drawn += isDrawn;
                into->pixels++;
            }
        }
    }
    EXPECT_GT(cornerPixels, 500);
    EXPECT_EQ(cornerDrawn, 0) << "the square's corners, outside the puff";
    for (const Bin& bin : bins) {
        SCOPED_TRACE(testing::Message() << "a bin of " << bin.pixels << " pixels");
        ASSERT_GT(bin.pixels, 100);
        EXPECT_NEAR(bin.drawn / bin.pixels, bin.expected / bin.pixels, 0.05);
    }
    ASSERT_GT(centre.pixels, 100);
    ASSERT_GT(rim.pixels, 100);
    EXPECT_GT(centre.drawn / centre.pixels, 0.8);
    EXPECT_LT(rim.drawn / rim.pixels, 0.75 * centre.drawn / centre.pixels) << "thinner towards the rim";
}
