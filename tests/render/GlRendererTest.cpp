// tests/render/GlRendererTest.cpp
// The renderer on Mesa: its targets and programs at each quality and render scale, a whole frame of an
// empty scene, automatic exposure step by step, and the final copy's debug views, read back as pixels.
#include "support/GameTestAccess.h"
#include "support/GlTargets.h"
#include "support/GlTest.h"

#include "core/data/Registry.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/GlFeatures.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "render/FrameRules.h"
#include "render/Renderer.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/RendererTestAccess.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int windowWidth = 64;
constexpr int windowHeight = 48;



GLint textureParameter(uint32_t texture, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

float exposureOf(const TFrameBuffer& target)
{
    return readTarget(target)[0].r;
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
        insideOf(game).registry = &registry;
        insideOf(game).renderContext = context.get();
        g_game = &game;
        scene = std::make_unique<Scene>();
        insideOf(game).scene = scene.get();
    }

    void TearDown() override
    {
        renderer.reset();
        scene.reset();
        context.reset();
        g_game = nullptr;
        GlTest::TearDown();
    }

    // The game's view of this frame with the given matrices, as the game draws it.
    RenderView viewOf(const TMat4& projection, const TMat4& view)
    {
        insideOf(game).worldView.projection = projection;
        insideOf(game).worldView.view = view;
        return game.renderView();
    }

    Renderer& makeRenderer(int quality, int renderScale)
    {
        registry.setInt("options.gfx.quality", quality);
        registry.setInt("options.gfx.renderscale", renderScale);
        renderer.reset();
        renderer = std::make_unique<Renderer>(context.get(), windowWidth, windowHeight, game.renderServices());
        insideOf(game).renderer = renderer.get();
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
    // One renderer, reloaded for each case as the Game does when the options change.
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", scale " << c.renderScale);
        registry.setInt("options.gfx.quality", c.quality);
        registry.setInt("options.gfx.renderscale", c.renderScale);
        r.reload();
        EXPECT_EQ(in.qualitySettings.volumetricFog, c.quality != 1) << "quality 1 has no volumetric fog";
        EXPECT_FLOAT_EQ(in.renderScale, float(c.renderScale) * 0.01f);
        EXPECT_EQ(in.renderWidth, c.renderWidth);
        EXPECT_EQ(in.renderHeight, c.renderHeight);
        const int w = c.renderWidth, h = c.renderHeight;
        const TargetSize targets[] = {
            {"gBuffer", &in.gBuffer, w, h},
            {"wetMaterialTarget", &in.wetMaterialTarget, w, h},
            {"depthCopyTarget", &in.depthCopyTarget, w, h},
            {"diffuseTarget", &in.diffuseTarget, w, h},
            {"preBlurTarget", &in.preBlurTarget, w, h},
            {"compositeTarget", &in.compositeTarget, w, h},
            {"smoothNormalTarget", &in.smoothNormalTarget, w, h},
            {"finalTarget", &in.finalTarget, windowWidth, windowHeight},
            {"brightnessTarget", &in.brightnessTarget, 256, 256},
            {"exposureTargets[0]", &in.exposureTargets[0], 1, 1},
            {"exposureTargets[1]", &in.exposureTargets[1], 1, 1},
            {"diffuseLightTargets[0]", &in.diffuseLightTargets[0], w, h},
            {"diffuseLightTargets[1]", &in.diffuseLightTargets[1], w, h},
            {"rawLightTarget", &in.rawLightTarget, w, h},
            {"reflectionTargets[0]", &in.reflectionTargets[0], c.lightWidth, c.lightHeight},
            {"reflectionTargets[1]", &in.reflectionTargets[1], c.lightWidth, c.lightHeight},
            {"rawReflectionTarget", &in.rawReflectionTarget, c.lightWidth, c.lightHeight},
            {"rawFogTarget", &in.rawFogTarget, w / 2, h / 2},
            {"fogTargets[0]", &in.fogTargets[0], w / 2, h / 2},
            {"fogTargets[1]", &in.fogTargets[1], w / 2, h / 2},
            {"outlineTarget", &in.outlineTarget, w, h},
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
        EXPECT_EQ(in.gBuffer.getColorCount(), 5);
        EXPECT_NE(in.gBuffer.getDepthRenderbuffer(), 0u);
        // Exposure and the ping-pong histories start at zero, never at undefined (possibly NaN) contents.
        for (const TFrameBuffer* history : {&in.exposureTargets[0], &in.exposureTargets[1], &in.fogTargets[1],
                                            &in.diffuseLightTargets[1], &in.reflectionTargets[1]}) {
            for (const FloatPixel& p : readTarget(*history))
                ASSERT_EQ(p.r, 0.0f);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GlRenderer, everyProgramPresentCompilesAndLinksAtEachQuality)
{
    for (int quality : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        Renderer& r = makeRenderer(quality, 100);
        RendererTestAccess in(r);
        for (const RendererTestAccess::Program& p : RendererTestAccess::programs) {
            SCOPED_TRACE(p.file);
            const bool present = findShaderSource(TString("shaders/") + p.file).place != ShaderSourcePlace::Missing;
            const TShader& shader = r.*p.shader;
            EXPECT_EQ(shader.getProgram() != 0, present);
        }
        // The voxel program of front faces is built where the context has conservative depth, and only there.
        EXPECT_EQ(in.gbufferVoxFrontShader.getProgram() != 0, hasGlExtension("GL_ARB_conservative_depth"));
        // The five built-in programs are there whatever the files.
        for (const TShader* builtIn : {&in.flatShader, &in.copyShader, &in.texturedColorShader,
                                       &in.texturedColor3dShader, &in.debugLineShader})
            EXPECT_NE(builtIn->getProgram(), 0u);
        // The defines a program gets, as its source names record them.
        const TArray<TString, 4>& names = in.depthLineShader.getSourceNames();
        ASSERT_GT(names.count(), 0);
        EXPECT_STREQ(names[names.count() - 1].c_str(), "shaders/lines.glsl(DEPTH_TEST=1)");
    }
}

// A whole frame of an empty scene with a screen in focus: no GL error, a finite image, and the exposure
// forced to 1.5.
TEST_F(GlRenderer, anEmptySceneDrawsAFiniteFrame)
{
    insideOf(game).screenFocusFade = 1.0f;
    Renderer& r = makeRenderer(1, 100);
    RendererTestAccess in(r);
    TFrameBuffer window;
    ASSERT_TRUE(window.create(TFrameBufferFormat::Rgba8, windowWidth, windowHeight, false, false));
    const TMat4 projection = gameProjection();
    TMat4 view;
    view.m[12] = -1.0f;  // the camera at x = 1
    r.beginFrame(projection, view, scene.get());
    r.draw(window.getFramebuffer(), windowWidth, windowHeight, viewOf(projection, view));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_NEAR(in.nearPlane, 0.2f, 1e-4f);
    EXPECT_NEAR(in.farPlane, 500.0f, 0.05f);
    EXPECT_NEAR(in.cameraPosition.x, 1.0f, 1e-6f);
    for (const FloatPixel& p : readTarget(in.finalTarget))
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.a));
    EXPECT_NEAR(exposureOf(in.exposureTargets[in.writeIndex]), 1.5f, 1e-3f);
    EXPECT_EQ(in.frameCount, 1);
    EXPECT_EQ(r.pointLights.count(), 0);
}

// From an exposure of 0 towards T = clamp(0.5 B / L, min, max) at 5 % a frame: E_n = T (1 − 0.95^n).
TEST_F(GlRenderer, exposureConvergesTowardsTheSceneBrightness)
{
    insideOf(game).screenFocusFade = 0.0f;
    scene->environment()->brightness = 0.8f;
    scene->environment()->exposure = TVec2(0.5f, 5.0f);
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    const float luminance = 0.3f * 0.1f + 0.4f * 0.2f + 0.3f * 0.3f;  // 0.2
    const float target = 0.5f * 0.8f / luminance;                     // 2
    const TMat4 projection = gameProjection();
    int frame = 0;
    for (int n : {1, 10, 60}) {
        for (; frame < n; frame++) {
            r.beginFrame(projection, TMat4(), scene.get());
            fillTarget(in.compositeTarget, 0, 0.1f, 0.2f, 0.3f, 1.0f);
            in.measureBrightness();
            in.updateExposure();
        }
        const float expected = target * (1.0f - std::pow(0.95f, float(n)));
        // Each step is stored as a half float: a rounding of about 1e-3 a step, damped by 0.95.
        EXPECT_NEAR(exposureOf(in.exposureTargets[in.writeIndex]), expected, 0.01f * target) << "frame " << n;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A black frame divides by 1e-4, not 0, and a last exposure that is not a number is replaced by the target,
// so neither sticks.
TEST_F(GlRenderer, exposureRecoversFromABlackFrameAndANaNHistory)
{
    insideOf(game).screenFocusFade = 0.0f;
    scene->environment()->brightness = 0.0f;
    scene->environment()->exposure = TVec2(1.0f, 5.0f);
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    r.beginFrame(gameProjection(), TMat4(), scene.get());
    fillTarget(in.compositeTarget, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    fillTarget(in.exposureTargets[in.readIndex], 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(std::isnan(exposureOf(in.exposureTargets[in.readIndex])));
    in.measureBrightness();
    in.updateExposure();
    // 0 / max(0, 1e-4) = 0, clamped to the minimum 1; the NaN history became that target.
    EXPECT_NEAR(exposureOf(in.exposureTargets[in.writeIndex]), 1.0f, 1e-3f);

    scene->environment()->brightness = 1.0f;
    r.beginFrame(gameProjection(), TMat4(), scene.get());
    in.measureBrightness();
    in.updateExposure();
    // A bright wish over a black frame: the maximum, 5 % of the way from 1.
    EXPECT_NEAR(exposureOf(in.exposureTargets[in.writeIndex]), exposureStep(1.0f, 0.0f, 1.0f, 1.0f, 5.0f, 0.0f),
                2e-3f);
}

// The barrel copy: the output pixel at texture coordinate v shows the final image at
// (v's direction from the centre x warped + 1) / 2 with warped = r (0.9 + 0.05 r^2), r = |2v - 1|, times
// the vignette 1 - clamp((warped - 0.6) x 1.5, 0, 1) x 0.2 and a dither of 1 %. A ramp in the final image
// tells where each pixel was sampled; the exact centre of an odd-sized window stays where it is.
TEST_F(GlRenderer, barrelCopyWarpsTowardsTheCentreAndKeepsIt)
{
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    std::vector<float> ramp(size_t(windowWidth * windowHeight * 4));
    for (int y = 0; y < windowHeight; y++) {
        for (int x = 0; x < windowWidth; x++) {
            float* p = &ramp[size_t(4 * (x + windowWidth * y))];
            p[0] = (float(x) + 0.5f) / windowWidth;
            p[1] = (float(y) + 0.5f) / windowHeight;
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
    glBindTexture(GL_TEXTURE_2D, in.finalTarget.getColorTexture(0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, windowWidth, windowHeight, GL_RGBA, GL_FLOAT, ramp.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    registry.setInt("options.gfx.barrel", 1);
    constexpr int outWidth = 65, outHeight = 49;  // odd: one pixel centre lies on the exact centre
    TFrameBuffer window;
    ASSERT_TRUE(window.create(TFrameBufferFormat::Rgba8, outWidth, outHeight, false, false));
    in.finalCopy(window.getFramebuffer(), outWidth, outHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window.getFramebuffer());
    for (int y = 0; y < outHeight; y++) {
        for (int x = 0; x < outWidth; x++) {
            const float cx = 2.0f * (float(x) + 0.5f) / outWidth - 1.0f;
            const float cy = 2.0f * (float(y) + 0.5f) / outHeight - 1.0f;
            const float radius = std::sqrt(cx * cx + cy * cy);
            const float warped = radius * (0.9f + 0.05f * radius * radius);
            const float scale = radius > 0.0f ? warped / radius : 0.0f;
            // The ramp holds its value between the outermost texel centres.
            const float u = std::clamp((cx * scale + 1.0f) * 0.5f, 0.5f / windowWidth, 1.0f - 0.5f / windowWidth);
            const float v = std::clamp((cy * scale + 1.0f) * 0.5f, 0.5f / windowHeight, 1.0f - 0.5f / windowHeight);
            const float vignette = 1.0f - std::clamp((warped - 0.6f) * 1.5f, 0.0f, 1.0f) * 0.2f;
            const GlPixel got = readPixel(x, y);
            const float expected[3] = {u * vignette, v * vignette, 0.5f * vignette};
            const int channels[3] = {got.r, got.g, got.b};
            for (int k = 0; k < 3; k++)
                ASSERT_NEAR(float(channels[k]) / 255.0f, expected[k], 0.01f * expected[k] + 2.0f / 255.0f)
                    << x << ", " << y << " channel " << k;
        }
    }
    const GlPixel centre = readPixel(outWidth / 2, outHeight / 2);
    EXPECT_NEAR(centre.r, 128, 2);
    EXPECT_NEAR(centre.g, 128, 2);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    registry.setInt("options.gfx.barrel", 0);
}

// The "normal" view shows the G-buffer's normals, clamped to 0..1 by the 8-bit window, unscaled.
TEST_F(GlRenderer, theNormalDebugViewShowsTheGBufferNormals)
{
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    TFrameBuffer window;
    ASSERT_TRUE(window.create(TFrameBufferFormat::Rgba8, windowWidth, windowHeight, false, false));
    fillTarget(in.gBuffer, 1, -0.5f, 0.25f, 1.0f, 1.0f);
    fillTarget(in.finalTarget, 0, 0.0f, 1.0f, 0.0f, 1.0f);

    r.debugTarget = "normal";
    in.finalCopy(window.getFramebuffer(), windowWidth, windowHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window.getFramebuffer());
    const GlPixel normal = readPixel(windowWidth / 2, windowHeight / 2);
    EXPECT_EQ(normal.r, 0);
    EXPECT_NEAR(normal.g, 64, 1);
    EXPECT_EQ(normal.b, 255);

    // Through the barrel program with a screen in focus ("uAmount" 0): only the vignette, which leaves the
    // centre as it is but for its dither of 1 %.
    registry.setInt("options.gfx.barrel", 1);
    in.frameView.screenFocusFade = 1.0f;
    in.finalCopy(window.getFramebuffer(), windowWidth, windowHeight);
    const GlPixel barrel = readPixel(windowWidth / 2, windowHeight / 2);
    EXPECT_NEAR(barrel.g, 64, 2);
    EXPECT_GE(barrel.b, 252);
    registry.setInt("options.gfx.barrel", 0);

    // Any other name keeps the final image.
    r.debugTarget = "Normal";
    in.finalCopy(window.getFramebuffer(), windowWidth, windowHeight);
    EXPECT_EQ(readPixel(windowWidth / 2, windowHeight / 2), (GlPixel{0, 255, 0, 255}));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The textures the build makes, each with the wrap and filters of its use.
TEST_F(GlRenderer, texturesLoadWithTheirSettings)
{
    ScopedWorkingDirectory source(BROKVALE_SOURCE_DIR);
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    struct Expected
    {
        const char* name;
        const TTexture* texture;
        GLint wrap, minFilter, magFilter;
    };
    const Expected textures[] = {
        {"blueNoise", &r.blueNoiseTexture, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {"perlin", &in.perlinTexture, GL_MIRRORED_REPEAT, GL_LINEAR, GL_LINEAR},
        {"foam", &in.foamTexture, GL_REPEAT, GL_LINEAR, GL_LINEAR},
        {"window", &in.windowTexture, GL_MIRRORED_REPEAT, GL_LINEAR, GL_LINEAR},
        {"windowNormal", &in.windowNormalTexture, GL_MIRRORED_REPEAT, GL_LINEAR, GL_LINEAR},
        {"particle", &in.particleTexture, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {"particleNormal", &in.particleNormalTexture, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {"boundary", &in.boundaryTexture, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {"albedo", &in.albedoTexture, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {"normal", &in.normalTexture, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {"glare", &r.glareTexture, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
        {"lensDirt", &in.lensDirtTexture, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
    };
    for (const Expected& t : textures) {
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.texture->getName(), 0u);
        EXPECT_EQ(textureParameter(t.texture->getName(), GL_TEXTURE_WRAP_S), t.wrap);
        EXPECT_EQ(textureParameter(t.texture->getName(), GL_TEXTURE_WRAP_T), t.wrap);
        EXPECT_EQ(textureParameter(t.texture->getName(), GL_TEXTURE_MIN_FILTER), t.minFilter);
        EXPECT_EQ(textureParameter(t.texture->getName(), GL_TEXTURE_MAG_FILTER), t.magFilter);
    }
    EXPECT_EQ(r.blueNoiseTexture.getWidth(), 512);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Without a single texture file the renderer is still made and draws a frame. Each missing texture is one
// black texel, so a pass never samples whatever its unit held before: the lens flash adds its (black)
// dirt and leaves the image as it was, where a dropped binding added a share of what the unit held.
TEST_F(GlRenderer, aRendererWithoutTextureFilesStillDraws)
{
    TempFolder empty;
    ScopedWorkingDirectory inside(empty.path());
    insideOf(game).screenFocusFade = 1.0f;
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    for (const TTexture* texture : {&r.blueNoiseTexture, &in.perlinTexture, &in.foamTexture, &in.windowTexture,
                                    &in.windowNormalTexture, &in.particleTexture, &in.particleNormalTexture,
                                    &in.boundaryTexture, &in.albedoTexture, &in.normalTexture, &r.glareTexture,
                                    &in.lensDirtTexture}) {
        ASSERT_NE(texture->getName(), 0u);
        EXPECT_EQ(texture->getWidth(), 1);
        uint8_t texel[4] = {1, 1, 1, 1};
        glBindTexture(GL_TEXTURE_2D, texture->getName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(GlPixel({texel[0], texel[1], texel[2], texel[3]}), GlPixel({0, 0, 0, 255}));
    }
    r.flashTarget = 1.0f;
    r.debugVolume = true;
    const TMat4 projection = gameProjection();
    r.beginFrame(projection, TMat4(), scene.get());
    r.draw(0, windowWidth, windowHeight, viewOf(projection, TMat4()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_NEAR(in.flash, 0.15f, 1e-6f);
    EXPECT_EQ(r.flashTarget, 0.0f);

    // The flash adds its dirt texture, here one black texel: the image stays as it was, whatever an
    // earlier pass left on the unit (an opaque white texture here).
    TTexture leftOver;
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(leftOver.create(TTextureFormat::Rgba, 1, 1));
    ASSERT_TRUE(leftOver.upload(white, false));
    fillTarget(in.finalTarget, 0, 0.25f, 0.5f, 0.75f, 1.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, leftOver.getName());
    in.flash = 0.0f;
    r.flashTarget = 1.0f;
    in.drawLensFlash();
    EXPECT_NEAR(in.flash, 0.15f, 1e-6f);
    for (const FloatPixel& p : readTarget(in.finalTarget)) {
        ASSERT_NEAR(p.r, 0.25f, 1e-3f);
        ASSERT_NEAR(p.g, 0.5f, 1e-3f);
        ASSERT_NEAR(p.b, 0.75f, 1e-3f);
    }
}

// Mesa's compiler takes the bindless extension when the driver is told to list it. The override is read
// once per process, at the first context; CTest runs every test in a process of its own. A driver without
// the extension cannot build the bindless variant, but must not complain about where the line stands.
class GlRendererBindless : public GlRenderer
{
protected:
    ScopedEnvironment extensionOverride{"MESA_EXTENSION_OVERRIDE", "+GL_ARB_bindless_texture"};
};

// With bindless textures on, the voxel programs' own "#extension" line comes after the common include's
// declarations in the source; the shader layer must put it first for drivers that hold the rule.
TEST_F(GlRendererBindless, voxelProgramsCompileWithBindlessTexturing)
{
    ScopedWorkingDirectory source(BROKVALE_SOURCE_DIR);
    insideOf(game).bindless = true;
    const std::string printed = printedBy([&] { makeRenderer(3, 100); });
    EXPECT_EQ(printed.find("#extension"), std::string::npos) << printed;
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    for (const TShader* shader : {&in.gbufferVoxShader, &in.gbufferVoxClipShader}) {
        const TArray<TString, 4>& names = shader->getSourceNames();
        ASSERT_GT(names.count(), 0);
        SCOPED_TRACE(names[names.count() - 1].c_str());
        EXPECT_TRUE(names[names.count() - 1].contains("BINDLESS_TEXTURING=1", true));
        if (hasGlExtension("GL_ARB_bindless_texture")) {
            EXPECT_NE(shader->getProgram(), 0u);
            EXPECT_NE(shader->getUniformLocation("uVolTexBindless"), -1);
        }
    }
}

// The meshes every pass shares: the unit cube, the light-volume sphere, the quad and the line and rope
// formats.
TEST_F(GlRenderer, builtInMeshes)
{
    Renderer& r = makeRenderer(3, 100);
    RendererTestAccess in(r);
    EXPECT_EQ(r.cubeMesh.vertices.getCount(), 8);
    EXPECT_EQ(r.cubeMesh.indices.getCount(), 36);
    EXPECT_NE(r.cubeMesh.indices.getGlBuffer(), 0u);
    // A closed convex hull of unit directions: V − E + F = 2 with E = 3F / 2.
    const int vertices = in.sphereMesh.vertices.getCount();
    const int triangles = in.sphereMesh.indices.getCount() / 3;
    EXPECT_GT(vertices, 200);
    EXPECT_LE(vertices, 256);
    EXPECT_EQ(triangles, 2 * vertices - 4);
    const float* position = reinterpret_cast<const float*>(in.sphereMesh.vertices.getData());
    for (int i = 0; i < vertices; i++) {
        const float* p = position + i * (in.sphereMesh.vertices.getStride() / 4);
        ASSERT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-4f);
    }
    EXPECT_EQ(r.quadMesh.indices.getCount(), 6);
    for (const TMesh* lines : {&in.debugLineMesh, &in.overlayLineMesh, &in.depthLineMesh}) {
        EXPECT_EQ(lines->format.getStride(), 16);
        EXPECT_EQ(lines->vertices.getCapacity(), 256);
    }
    EXPECT_EQ(in.ropeMesh.format.getStride(), 44);
    EXPECT_EQ(in.ropeMesh.format.find("aOldPosition"), 1);
    EXPECT_EQ(in.ropeMesh.vertices.getCapacity(), 4096);
}

// The quality's defines and the Game's bindless flag reach the programs: a program file put on disk
// records the defines it was built with.
TEST_F(GlRenderer, programsGetTheDefinesOfTheQualityAndTheBindlessFlag)
{
    TempFolder folder;
    const char* const program = "#ifdef VERTEX\nattribute vec3 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 1.0); "
                                "}\n#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    for (const char* file : {"ambientlight.glsl", "denoise.glsl", "reflection.glsl"})
        folder.writeFile(std::string("shaders/") + file, program);
    // The voxel program gets the G-buffer's outputs from its include, so it writes one of them.
    folder.writeFile("shaders/gbuffervox.glsl", "#ifdef VERTEX\nattribute vec3 aPosition;\nvoid main() { gl_Position = "
                                                "vec4(aPosition, 1.0); }\n#endif\n#ifdef FRAGMENT\nvoid main() { oColor "
                                                "= vec4(1.0); }\n#endif\n");
    ScopedWorkingDirectory inside(folder.path());
    struct Case
    {
        int quality;
        bool bindless;
        const char* vox;
        const char* voxClip;
        const char* ambient;
        const char* denoise;
        const char* reflection;
    };
    const Case cases[] = {
        {1, false, "BINDLESS_TEXTURING=0", "CLIP=1 BINDLESS_TEXTURING=0", "SAMPLES=1 DIST=12.0", "METHOD=0", "FAST=1"},
        {2, true, "BINDLESS_TEXTURING=1", "CLIP=1 BINDLESS_TEXTURING=1", "SAMPLES=1 DIST=24.0", "METHOD=1", "FAST=1"},
        {3, false, "BINDLESS_TEXTURING=0", "CLIP=1 BINDLESS_TEXTURING=0", "SAMPLES=2 DIST=24.0", "METHOD=1", "FAST=0"},
        {0, false, "BINDLESS_TEXTURING=0", "CLIP=1 BINDLESS_TEXTURING=0", "SAMPLES=2 DIST=24.0", "METHOD=1", "FAST=0"},
    };
    auto lastName = [](const TShader& shader) {
        const TArray<TString, 4>& names = shader.getSourceNames();
        return names.count() > 0 ? std::string(names[names.count() - 1].c_str()) : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        insideOf(game).bindless = c.bindless;
        Renderer& r = makeRenderer(c.quality, 100);
        RendererTestAccess in(r);
        EXPECT_NE(in.gbufferVoxShader.getProgram(), 0u);
        EXPECT_EQ(lastName(in.gbufferVoxShader), std::string("shaders/gbuffervox.glsl(") + c.vox + ")");
        EXPECT_EQ(lastName(in.gbufferVoxClipShader), std::string("shaders/gbuffervox.glsl(") + c.voxClip + ")");
        EXPECT_EQ(lastName(in.ambientLightShader), std::string("shaders/ambientlight.glsl(") + c.ambient + ")");
        EXPECT_EQ(lastName(in.denoiseShader), std::string("shaders/denoise.glsl(") + c.denoise + ")");
        EXPECT_EQ(lastName(in.reflectionShader), std::string("shaders/reflection.glsl(") + c.reflection + ")");
        // The include lists go first, in order.
        const TArray<TString, 4>& names = in.ambientLightShader.getSourceNames();
        ASSERT_GE(names.count(), 3);
        EXPECT_STREQ(names[names.count() - 3].c_str(), (TString("shaders/common.glsl(") + c.ambient + ")").c_str());
        EXPECT_STREQ(names[names.count() - 2].c_str(),
                     (TString("shaders/raytracing.glsl(") + c.ambient + ")").c_str());
    }
}

} // namespace
