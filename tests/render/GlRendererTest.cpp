// tests/render/GlRendererTest.cpp
// The renderer on Mesa: its targets and programs at each quality and render scale, a whole frame of an
// empty scene, automatic exposure step by step, and the final copy's debug views, read back as pixels.
#include "support/GlTest.h"

#include "core/data/Registry.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "render/FrameRules.h"
#include "render/Renderer.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int windowWidth = 64;
constexpr int windowHeight = 48;

struct FloatPixel
{
    float r, g, b, a;
};

// Every pixel of colour attachment index of target, as floats.
std::vector<FloatPixel> readTarget(const TFrameBuffer& target, int index = 0)
{
    std::vector<FloatPixel> pixels(size_t(target.getWidth() * target.getHeight()));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(index));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.getWidth(), target.getHeight(), GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

float exposureOf(const TFrameBuffer& target)
{
    return readTarget(target)[0].r;
}

// Fills colour attachment index of target with one value.
void fillTarget(const TFrameBuffer& target, int index, float r, float g, float b, float a)
{
    const GLfloat value[4] = {r, g, b, a};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getFramebuffer());
    glClearBufferfv(GL_COLOR, index, value);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// The game's projection: near 0.2, far 500.
TMat4 gameProjection()
{
    TMat4 projection;
    mat4Perspective(projection, float(windowWidth) / float(windowHeight), 90.0f, 0.2f, 500.0f);
    return projection;
}

class GlRenderer : public GlTest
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
    }

    void TearDown() override
    {
        renderer.reset();
        scene.reset();
        context.reset();
        g_game = nullptr;
        GlTest::TearDown();
    }

    Renderer& makeRenderer(int quality, int renderScale)
    {
        registry.setInt("options.gfx.quality", quality);
        registry.setInt("options.gfx.renderscale", renderScale);
        renderer.reset();
        renderer = std::make_unique<Renderer>(context.get(), windowWidth, windowHeight);
        game.renderer = renderer.get();
        return *renderer;
    }

    Game game;
    Registry registry;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
};

struct TargetSize
{
    const char* name;
    const TFrameBuffer* target;
    int width, height;
};

TEST_F(GlRenderer, everyTargetIsCompleteAtEachQualityAndScale)
{
    struct Case
    {
        int quality, renderScale;
        int renderWidth, renderHeight, lightWidth, lightHeight;
    };
    // Quality 1 puts reflections at 0.66667 of the render size (truncated); a scale of 50 halves it all
    // except the final, brightness and exposure targets.
    const Case cases[] = {
        {1, 100, 64, 48, 42, 32},
        {2, 100, 64, 48, 64, 48},
        {3, 100, 64, 48, 64, 48},
        {3, 50, 32, 24, 32, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", scale " << c.renderScale);
        Renderer& r = makeRenderer(c.quality, c.renderScale);
        EXPECT_EQ(r.renderWidth, c.renderWidth);
        EXPECT_EQ(r.renderHeight, c.renderHeight);
        const int w = c.renderWidth, h = c.renderHeight;
        const TargetSize targets[] = {
            {"gBuffer", &r.gBuffer, w, h},
            {"wetMaterialTarget", &r.wetMaterialTarget, w, h},
            {"depthCopyTarget", &r.depthCopyTarget, w, h},
            {"diffuseTarget", &r.diffuseTarget, w, h},
            {"preBlurTarget", &r.preBlurTarget, w, h},
            {"compositeTarget", &r.compositeTarget, w, h},
            {"smoothNormalTarget", &r.smoothNormalTarget, w, h},
            {"finalTarget", &r.finalTarget, windowWidth, windowHeight},
            {"brightnessTarget", &r.brightnessTarget, 256, 256},
            {"exposureTargets[0]", &r.exposureTargets[0], 1, 1},
            {"exposureTargets[1]", &r.exposureTargets[1], 1, 1},
            {"diffuseLightTargets[0]", &r.diffuseLightTargets[0], w, h},
            {"diffuseLightTargets[1]", &r.diffuseLightTargets[1], w, h},
            {"rawLightTarget", &r.rawLightTarget, w, h},
            {"reflectionTargets[0]", &r.reflectionTargets[0], c.lightWidth, c.lightHeight},
            {"reflectionTargets[1]", &r.reflectionTargets[1], c.lightWidth, c.lightHeight},
            {"rawReflectionTarget", &r.rawReflectionTarget, c.lightWidth, c.lightHeight},
            {"rawFogTarget", &r.rawFogTarget, w / 2, h / 2},
            {"fogTargets[0]", &r.fogTargets[0], w / 2, h / 2},
            {"fogTargets[1]", &r.fogTargets[1], w / 2, h / 2},
            {"outlineTarget", &r.outlineTarget, w, h},
        };
        for (const TargetSize& t : targets) {
            SCOPED_TRACE(t.name);
            ASSERT_TRUE(t.target->isCreated());
            EXPECT_EQ(t.target->getWidth(), t.width);
            EXPECT_EQ(t.target->getHeight(), t.height);
            glBindFramebuffer(GL_FRAMEBUFFER, t.target->getFramebuffer());
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        EXPECT_EQ(r.gBuffer.getColorCount(), 5);
        EXPECT_NE(r.gBuffer.getDepthRenderbuffer(), 0u);
        // Exposure and the ping-pong histories start at zero, never at undefined (possibly NaN) contents.
        for (const TFrameBuffer* history : {&r.exposureTargets[0], &r.exposureTargets[1], &r.fogTargets[1],
                                            &r.diffuseLightTargets[1], &r.reflectionTargets[1]}) {
            for (const FloatPixel& p : readTarget(*history))
                ASSERT_EQ(p.r, 0.0f);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GlRenderer, everyProgramPresentCompilesAndLinksAtEachQuality)
{
    // The programs' files in table order; a file not written yet leaves its program empty.
    struct Program
    {
        TShader Renderer::*shader;
        const char* file;
    };
    const Program programs[] = {
        {&Renderer::barrelShader, "barrel.glsl"},
        {&Renderer::gbufferShader, "gbuffer.glsl"},
        {&Renderer::gbufferRopeShader, "gbufferrope.glsl"},
        {&Renderer::gbufferSkyShader, "gbuffersky.glsl"},
        {&Renderer::gbufferWaterShader, "gbufferwater.glsl"},
        {&Renderer::gbufferVoxShader, "gbuffervox.glsl"},
        {&Renderer::gbufferVoxClipShader, "gbuffervox.glsl"},
        {&Renderer::gbufferTerminalShader, "gbufferterminal.glsl"},
        {&Renderer::characterShader, "character.glsl"},
        {&Renderer::underwaterShader, "underwater.glsl"},
        {&Renderer::underwaterSurfaceShader, "underwatersurface.glsl"},
        {&Renderer::underwaterPostShader, "underwaterpost.glsl"},
        {&Renderer::smoothNormalShader, "smoothnormal.glsl"},
        {&Renderer::ambientLightShader, "ambientlight.glsl"},
        {&Renderer::diffuseLightShader, "diffuselight.glsl"},
        {&Renderer::cctvShader, "cctv.glsl"},
        {&Renderer::directionalLightShader, "directionallight.glsl"},
        {&Renderer::diffuseShader, "diffuse.glsl"},
        {&Renderer::denoiseShader, "denoise.glsl"},
        {&Renderer::particleShader, "particles.glsl"},
        {&Renderer::motionBlurShader, "motionblur.glsl"},
        {&Renderer::fogShader, "fog.glsl"},
        {&Renderer::fogDirectionalShader, "fogdirectional.glsl"},
        {&Renderer::denoiseFogShader, "denoisefog.glsl"},
        {&Renderer::reflectionShader, "reflection.glsl"},
        {&Renderer::denoiseRefShader, "denoiseref.glsl"},
        {&Renderer::wetShader, "wet.glsl"},
        {&Renderer::compositeShader, "composite.glsl"},
        {&Renderer::brightnessShader, "brightness.glsl"},
        {&Renderer::exposureShader, "exposure.glsl"},
        {&Renderer::postShader, "post.glsl"},
        {&Renderer::debugVolumeShader, "debugvolume.glsl"},
        {&Renderer::lineShader, "lines.glsl"},
        {&Renderer::depthLineShader, "lines.glsl"},
        {&Renderer::spriteShader, "sprites.glsl"},
        {&Renderer::spriteDepthShader, "sprites.glsl"},
        {&Renderer::boundaryShader, "boundary.glsl"},
        {&Renderer::outlineVoxShader, "outlinevox.glsl"},
        {&Renderer::outlineShader, "outline.glsl"},
    };
    for (int quality : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        Renderer& r = makeRenderer(quality, 100);
        for (const Program& p : programs) {
            SCOPED_TRACE(p.file);
            const bool present = findShaderSource(TString("shaders/") + p.file).place != ShaderSourcePlace::Missing;
            const TShader& shader = r.*p.shader;
            EXPECT_EQ(shader.getProgram() != 0, present);
        }
        // The five built-in programs are there whatever the files.
        for (const TShader* builtIn : {&r.flatShader, &r.copyShader, &r.texturedColorShader,
                                       &r.texturedColor3dShader, &r.debugLineShader})
            EXPECT_NE(builtIn->getProgram(), 0u);
        // The defines a program gets, as its source names record them.
        const TArray<TString, 4>& names = r.depthLineShader.getSourceNames();
        ASSERT_GT(names.count(), 0);
        EXPECT_STREQ(names[names.count() - 1].c_str(), "shaders/lines.glsl(DEPTH_TEST=1)");
    }
}

// A whole frame of an empty scene with a screen in focus: no GL error, a finite image, and the exposure
// forced to 1.5.
TEST_F(GlRenderer, anEmptySceneDrawsAFiniteFrame)
{
    game.screenFocusFade = 1.0f;
    Renderer& r = makeRenderer(1, 100);
    TFrameBuffer window;
    ASSERT_TRUE(window.create(TFrameBufferFormat::Rgba8, windowWidth, windowHeight, false, false));
    const TMat4 projection = gameProjection();
    TMat4 view;
    view.m[12] = -1.0f;  // the camera at x = 1
    r.beginFrame(projection, view, scene.get());
    r.draw(window.getFramebuffer(), windowWidth, windowHeight, projection, view);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_NEAR(r.nearPlane, 0.2f, 1e-4f);
    EXPECT_NEAR(r.farPlane, 500.0f, 0.05f);
    EXPECT_NEAR(r.cameraPosition.x, 1.0f, 1e-6f);
    for (const FloatPixel& p : readTarget(r.finalTarget))
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.a));
    EXPECT_NEAR(exposureOf(r.exposureTargets[r.writeIndex]), 1.5f, 1e-3f);
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(r.pointLights.count(), 0);
}

// From an exposure of 0 towards T = clamp(0.5 B / L, min, max) at 5 % a frame: E_n = T (1 − 0.95^n).
TEST_F(GlRenderer, exposureConvergesTowardsTheSceneBrightness)
{
    game.screenFocusFade = 0.0f;
    scene->environment->brightness = 0.8f;
    scene->environment->exposure = TVec2(0.5f, 5.0f);
    Renderer& r = makeRenderer(3, 100);
    const float luminance = 0.3f * 0.1f + 0.4f * 0.2f + 0.3f * 0.3f;  // 0.2
    const float target = 0.5f * 0.8f / luminance;                     // 2
    const TMat4 projection = gameProjection();
    int frame = 0;
    for (int n : {1, 10, 60}) {
        for (; frame < n; frame++) {
            r.beginFrame(projection, TMat4(), scene.get());
            fillTarget(r.compositeTarget, 0, 0.1f, 0.2f, 0.3f, 1.0f);
            r.measureBrightness();
            r.updateExposure();
        }
        const float expected = target * (1.0f - std::pow(0.95f, float(n)));
        // Each step is stored as a half float: a rounding of about 1e-3 a step, damped by 0.95.
        EXPECT_NEAR(exposureOf(r.exposureTargets[r.writeIndex]), expected, 0.01f * target) << "frame " << n;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A black frame divides by 1e-4, not 0, and a last exposure that is not a number is replaced by the target,
// so neither sticks.
TEST_F(GlRenderer, exposureRecoversFromABlackFrameAndANaNHistory)
{
    game.screenFocusFade = 0.0f;
    scene->environment->brightness = 0.0f;
    scene->environment->exposure = TVec2(1.0f, 5.0f);
    Renderer& r = makeRenderer(3, 100);
    r.beginFrame(gameProjection(), TMat4(), scene.get());
    fillTarget(r.compositeTarget, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    fillTarget(r.exposureTargets[r.readIndex], 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(std::isnan(exposureOf(r.exposureTargets[r.readIndex])));
    r.measureBrightness();
    r.updateExposure();
    // 0 / max(0, 1e-4) = 0, clamped to the minimum 1; the NaN history became that target.
    EXPECT_NEAR(exposureOf(r.exposureTargets[r.writeIndex]), 1.0f, 1e-3f);

    scene->environment->brightness = 1.0f;
    r.beginFrame(gameProjection(), TMat4(), scene.get());
    r.measureBrightness();
    r.updateExposure();
    // A bright wish over a black frame: the maximum, 5 % of the way from 1.
    EXPECT_NEAR(exposureOf(r.exposureTargets[r.writeIndex]), exposureStep(1.0f, 0.0f, 1.0f, 1.0f, 5.0f, 0.0f),
                2e-3f);
}

// The "normal" view shows the G-buffer's normals, clamped to 0..1 by the 8-bit window, unscaled.
TEST_F(GlRenderer, theNormalDebugViewShowsTheGBufferNormals)
{
    Renderer& r = makeRenderer(3, 100);
    TFrameBuffer window;
    ASSERT_TRUE(window.create(TFrameBufferFormat::Rgba8, windowWidth, windowHeight, false, false));
    fillTarget(r.gBuffer, 1, -0.5f, 0.25f, 1.0f, 1.0f);
    fillTarget(r.finalTarget, 0, 0.0f, 1.0f, 0.0f, 1.0f);

    r.debugTarget = "normal";
    r.finalCopy(window.getFramebuffer(), windowWidth, windowHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window.getFramebuffer());
    const GlPixel normal = readPixel(windowWidth / 2, windowHeight / 2);
    EXPECT_EQ(normal.r, 0);
    EXPECT_NEAR(normal.g, 64, 1);
    EXPECT_EQ(normal.b, 255);

    // Any other name keeps the final image.
    r.debugTarget = "Normal";
    r.finalCopy(window.getFramebuffer(), windowWidth, windowHeight);
    EXPECT_EQ(readPixel(windowWidth / 2, windowHeight / 2), (GlPixel{0, 255, 0, 255}));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
