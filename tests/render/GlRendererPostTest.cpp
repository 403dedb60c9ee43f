// tests/render/GlRendererPostTest.cpp
// The renderer's composite, post, sprite, line and outline passes on Mesa, each run alone over targets
// filled with known values and read back as floats against the formulas the passes stand for.
#include "../game/TestGame.h"
#include "support/GameTestAccess.h"
#include "support/GlTargets.h"
#include "support/GlTest.h"

#include "core/math/TMat4.h"
#include "core/math/TTransform.h"
#include "gameplay/Screen.h"
#include "gameplay/Water.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "render/Bloom.h"
#include "render/TemporalAA.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "support/RendererTestAccess.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int width = 32;
constexpr int height = 24;



class GlRendererPasses : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        game = std::make_unique<TestGame>();
        context = std::make_unique<TRenderContext>();
        insideOf(game->game).renderContext = context.get();
        renderer = std::make_unique<Renderer>(context.get(), width, height, game->game.renderServices());
        renderer->world = &game->scene();
        ASSERT_TRUE(insideOf(*renderer).finalTarget.isCreated());
        ASSERT_TRUE(insideOf(*renderer).compositeTarget.isCreated());
        context->reset();
    }

    void TearDown() override
    {
        renderer.reset();
        context.reset();
        game.reset();
        GlTest::TearDown();
    }

    // Clears the target (every colour attachment) to the colour.
    void fill(const TFrameBuffer& target, const TColor& color)
    {
        context->setTarget(target);
        context->clear(true, false, false, color);
    }

    // Clears colour attachment index of the target, within the scissor rectangle when one is given.
    void fillAttachment(const TFrameBuffer& target, int index, const TColor& color)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.getFramebuffer());
        const float value[4] = {color.r, color.g, color.b, color.a};
        glClearBufferfv(GL_COLOR, index, value);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    std::unique_ptr<TestGame> game;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Renderer> renderer;
};

// With no bloom the final pixel is (1 − exp(−E c))^(1 / (2.2 g)) of the composite c, the exposure E clamped
// to 0.001..100 and the gamma option g guarded at 0.01 (an option of 0 or below would give a black image
// or infinite black pixels).
TEST_F(GlRendererPasses, postToneMapsExposesAndCorrectsGamma)
{
    struct Case
    {
        float color;
        float exposure;
        int gammaOption;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 100}, {0.2f, 3.0f, 100}, {1.0f, 0.5f, 150}, {4.0f, 1.5f, 80},  {0.05f, 10.0f, 100},
        {0.3f, 0.0f, 100}, {0.3f, 1000.0f, 100}, {0.5f, 1.0f, 0}, {0.5f, 1.0f, -50}, {0.0f, 1.0f, 100},
    };
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.color << ", exposure " << c.exposure << ", gamma " << c.gammaOption);
        game->registry.setInt("options.gfx.gamma", c.gammaOption);
        // The post pass reads the anti-aliased image: the history this frame's resolve writes.
        fill(in.temporalAA->getHistory(), TColor(c.color, c.color, c.color, 1.0f));
        fill(in.exposureTargets[in.writeIndex], TColor(c.exposure, 0.0f, 0.0f, 1.0f));
        in.post();
        const float exposure = std::fmin(std::fmax(c.exposure, 0.001f), 100.0f);
        const float gamma = std::fmax(float(c.gammaOption) * 0.01f, 0.01f);
        const float expected = std::pow(1.0f - std::exp(-exposure * c.color), 1.0f / (2.2f * gamma));
        for (const int x : {0, width / 2, width - 1}) {
            const FloatPixel p = readTexel(in.finalTarget, 0, x, height / 2);
            ASSERT_TRUE(std::isfinite(p.r));
            EXPECT_NEAR(p.r, expected, 2.0f / 255.0f);
            EXPECT_NEAR(p.b, expected, 2.0f / 255.0f);
            EXPECT_EQ(p.a, 1.0f);
        }
    }
    EXPECT_EQ(Renderer::postGammaCorrection(100), 1.0f);
    EXPECT_EQ(Renderer::postGammaCorrection(150), 1.5f);
    EXPECT_EQ(Renderer::postGammaCorrection(0), 0.01f);
}

// The composite of a synthetic G-buffer: the diffuse light mixed with the reflection (tinted by the albedo
// in proportion to the metalness) by the reflection's alpha, plus the volumetric fog, clamped to 1; the
// sky (depth above 0.99) shows the cube map, which is black without one, plus the fog. Motion blur on
// leaves the image as it is; off, the scratch target is not touched.
TEST_F(GlRendererPasses, compositeMixesDiffuseReflectionAndFog)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    const TColor albedo(0.5f, 0.25f, 1.0f, 1.0f);
    const TColor diffuse(0.2f, 0.4f, 0.6f, 1.0f);
    const TColor reflection(0.8f, 0.6f, 0.4f, 0.25f);
    const TColor fog(0.05f, 0.1f, 0.0f, 1.0f);
    const float metalness = 0.5f;
    fillAttachment(in.gBuffer, 0, albedo);
    fillAttachment(in.gBuffer, 1, TColor(0.0f, 1.0f, 0.0f, 0.0f));
    fillAttachment(in.gBuffer, 2, TColor(0.1f, 0.5f, metalness, 0.0f));
    fillAttachment(in.gBuffer, 3, TColor());
    // The left half is geometry at half the far plane, the right half sky.
    fillAttachment(in.gBuffer, 4, TColor(0.5f, 0.0f, 0.0f, 0.0f));
    glEnable(GL_SCISSOR_TEST);
    glScissor(width / 2, 0, width / 2, height);
    fillAttachment(in.gBuffer, 4, TColor(0.995f, 0.0f, 0.0f, 0.0f));
    glDisable(GL_SCISSOR_TEST);
    fill(in.smoothNormalTarget, TColor(0.0f, 1.0f, 0.0f, 0.0f));
    fill(in.diffuseTarget, diffuse);
    fill(in.reflectionTargets[in.writeIndex], reflection);
    fill(in.fogTargets[in.writeIndex], fog);

    auto expected = [&](float d, float a, float s, float f) {
        const float specular = s + (s * a - s) * metalness;
        return std::fmin(d + (specular - d) * reflection.a + f, 1.0f);
    };
    for (const int motionBlur : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "motion blur " << motionBlur);
        game->registry.setInt("options.gfx.motionblur", motionBlur);
        const TColor sentinel(0.125f, 0.25f, 0.375f, 1.0f);
        fill(in.preBlurTarget, sentinel);
        fill(in.compositeTarget, TColor());
        context->reset();
        in.composite();

        const FloatPixel lit = readTexel(in.compositeTarget, 0, 2, height / 2);
        EXPECT_NEAR(lit.r, expected(diffuse.r, albedo.r, reflection.r, fog.r), 2e-3f);
        EXPECT_NEAR(lit.g, expected(diffuse.g, albedo.g, reflection.g, fog.g), 2e-3f);
        EXPECT_NEAR(lit.b, expected(diffuse.b, albedo.b, reflection.b, fog.b), 2e-3f);
        const FloatPixel sky = readTexel(in.compositeTarget, 0, width - 2, height / 2);
        EXPECT_NEAR(sky.r, fog.r, 2e-3f);
        EXPECT_NEAR(sky.g, fog.g, 2e-3f);
        EXPECT_NEAR(sky.b, fog.b, 2e-3f);
        const FloatPixel scratch = readTexel(in.preBlurTarget, 0, 2, height / 2);
        if (motionBlur == 0)
            EXPECT_EQ(scratch.g, sentinel.g) << "the scratch target was written with motion blur off";
        else
            EXPECT_NEAR(scratch.g, lit.g, 1e-3f) << "motion blur changed the image";
    }

    // Bright light is clamped to 1.
    fill(in.diffuseTarget, TColor(5.0f, 5.0f, 5.0f, 1.0f));
    in.composite();
    EXPECT_EQ(readTexel(in.compositeTarget, 0, 2, height / 2).r, 1.0f);
}

// The outline program on a mask: a 3 × 3 square gives exactly the 12 pixels of its four-neighbour rim in
// the mask's colour, and leaves the square itself and everything else alone.
TEST_F(GlRendererPasses, outlineRingsTheMaskByOnePixel)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    fill(in.outlineTarget, TColor());
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 8, 3, 3);
    fill(in.outlineTarget, TColor(1.0f, 0.5f, 0.0f, 1.0f));
    glDisable(GL_SCISSOR_TEST);
    fill(in.finalTarget, TColor());
    context->reset();
    context->setTarget(in.finalTarget);
    TRenderState state;
    state.shader = &in.outlineShader;
    state.blend = TBlendMode::Additive;
    state.setTexture("uOutline", in.outlineTarget);
    context->apply(state);
    context->drawTriangles(r.quadMesh, TMat4());

    int rim = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const FloatPixel p = readTexel(in.finalTarget, 0, x, y);
            const bool inside = x >= 10 && x < 13 && y >= 8 && y < 11;
            const bool edgeNeighbour = !inside && ((x >= 10 && x < 13 && (y == 7 || y == 11)) ||
                                                   (y >= 8 && y < 11 && (x == 9 || x == 13)));
            if (edgeNeighbour) {
                rim++;
                EXPECT_EQ(p.r, 1.0f) << x << ", " << y;
                EXPECT_NEAR(p.g, 0.5f, 1.0f / 255.0f) << x << ", " << y;
            } else {
                EXPECT_EQ(p.r, 0.0f) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(rim, 12);
}

// The texture-name pool: an empty pool makes 128 names and hands out the last; the next 127 make none;
// reserving grows the pool to the count asked for with fresh names.
TEST_F(GlRendererPasses, textureNamePoolRefillsBy128AndReserves)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    in.textureNamePool.clear();
    const uint32_t first = r.allocTextureName();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(in.textureNamePool.count(), 127);
    for (int i = 0; i < 122; i++)
        EXPECT_NE(r.allocTextureName(), first);
    ASSERT_EQ(in.textureNamePool.count(), 5);
    r.reserveTextureNames(300);
    ASSERT_EQ(in.textureNamePool.count(), 300);
    for (int i = 5; i < 300; i++)
        EXPECT_NE(in.textureNamePool[i], 0u);
    r.reserveTextureNames(10);
    EXPECT_EQ(in.textureNamePool.count(), 300);
}

} // namespace

namespace {

// Every program of these passes builds with the include list and defines the renderer gives it, in both
// variants where it has two.
TEST_F(GlRendererPasses, programsCompileWithTheirIncludesAndDefines)
{
    struct Program
    {
        const char* file;
        const char* includes;
        const char* defines;
    };
    const Program programs[] = {
        {"reflection.glsl", "common.glsl raytracing.glsl", "FAST=0"},
        {"reflection.glsl", "common.glsl raytracing.glsl", "FAST=1"},
        {"denoiseref.glsl", "", ""},
        {"composite.glsl", "common.glsl", ""},
        {"motionblur.glsl", "common.glsl", "FAST=1"},
        {"underwater.glsl", "common.glsl", ""},
        {"underwatersurface.glsl", "common.glsl wavenoise.glsl", ""},
        {"underwaterpost.glsl", "common.glsl", ""},
        {"post.glsl", "common.glsl", ""},
        {"boundary.glsl", "common.glsl", ""},
        {"lines.glsl", "common.glsl", "DEPTH_TEST=1"},
        {"sprites.glsl", "common.glsl", "DEPTH_TEST=1"},
        {"outlinevox.glsl", "common.glsl", ""},
        {"outline.glsl", "", ""},
        // In the built-in set, drawn by no pass.
        {"transparent.glsl", "common.glsl", ""},
        {"fogvolume.glsl", "common.glsl", ""},
    };
    for (const Program& program : programs) {
        TShader shader;
        EXPECT_TRUE(loadShaderSource("", shader, program.file, program.includes, program.defines))
            << program.file << " " << program.defines;
        EXPECT_NE(shader.getProgram(), 0u) << program.file;
    }
}

} // namespace

namespace {

// The game's projection (near 0.2, far 500) with the camera at the origin looking down -z.
TMat4 cameraProjection()
{
    TMat4 projection;
    mat4Perspective(projection, float(width) / float(height), 90.0f, 0.2f, 500.0f);
    return projection;
}

class GlRendererOverlays : public GlRendererPasses
{
protected:
    void SetUp() override
    {
        GlRendererPasses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Renderer& r = *renderer;
        RendererTestAccess in(r);
        in.nearPlane = 0.2f;
        in.farPlane = 500.0f;
        context->viewProjection.projection = cameraProjection();
        context->viewProjection.view = TMat4();
        // Scene geometry 5 m away over the left half of the view, nothing over the right half.
        fillAttachment(in.gBuffer, 4, TColor(1.0f, 0.0f, 0.0f, 0.0f));
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width / 2, height);
        fillAttachment(in.gBuffer, 4, TColor(5.0f / 500.0f, 0.0f, 0.0f, 0.0f));
        glDisable(GL_SCISSOR_TEST);
    }

    // The world height at distance whose projection falls on the centre of pixel row.
    float heightOfRow(int row, float distance) const
    {
        const float ndc = (float(row) + 0.5f) / float(height) * 2.0f - 1.0f;
        return ndc * distance / context->viewProjection.projection.m[5];
    }
};

// Lines 10 m away, behind the geometry on the left: the depth-tested line is not drawn there and is drawn
// on the right; the overlay line is drawn at 0.35 of its alpha where hidden. Across the line the alpha
// falls as ((4 − d) / 4)², and rows more than 4 pixels away stay untouched.
TEST_F(GlRendererOverlays, linesFadeAcrossTheirWidthAndHideBehindTheScene)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    const int row = height / 2;
    const float y = heightOfRow(row, 10.0f);
    const TColor white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const bool depthTest : {true, false}) {
        SCOPED_TRACE(depthTest ? "depth-tested line" : "overlay line");
        fill(in.finalTarget, TColor());
        context->reset();
        r.drawLine(TVec3(-100.0f, y, -10.0f), TVec3(100.0f, y, -10.0f), white, white, depthTest);
        in.drawLines();
        EXPECT_TRUE(r.lines.empty());
        const int hiddenX = width / 4, shownX = 3 * width / 4;
        EXPECT_NEAR(readTexel(in.finalTarget, 0, shownX, row).r, 1.0f, 0.01f);
        EXPECT_NEAR(readTexel(in.finalTarget, 0, shownX, row + 1).r, 0.5625f, 0.02f);
        EXPECT_NEAR(readTexel(in.finalTarget, 0, hiddenX, row).r, depthTest ? 0.0f : 0.35f, 0.01f);
        for (int x = 0; x < width; x++) {
            EXPECT_EQ(readTexel(in.finalTarget, 0, x, row + 5).r, 0.0f) << x;
            EXPECT_EQ(readTexel(in.finalTarget, 0, x, row - 5).r, 0.0f) << x;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A sprite over a black composite: additive and without depth test it adds its colour times the texture
// raised to 2.2; depth-tested behind the scene it leaves the composite unchanged, in front it is drawn.
TEST_F(GlRendererOverlays, spritesTintTheirTextureAndHideBehindTheScene)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    TTexture texture;
    const uint8_t texel[4] = {128, 64, 255, 255};
    ASSERT_TRUE(texture.create(TTextureFormat::Rgba, 1, 1));
    ASSERT_TRUE(texture.upload(texel, false));
    struct Case
    {
        float distance;
        bool depthTest;
        bool additive;
        bool drawnLeft;  // over the geometry 5 m away
    };
    const Case cases[] = {
        {10.0f, false, true, true},
        {10.0f, true, false, false},
        {3.0f, true, false, true},
    };
    const TColor tint(1.0f, 0.5f, 2.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << ", depth test " << c.depthTest);
        fill(in.compositeTarget, TColor());
        context->reset();
        RenderSprite sprite;
        sprite.texture = &texture;
        sprite.transform.position = TVec3(0.0f, 0.0f, -c.distance);
        sprite.width = 4.0f * c.distance;
        sprite.height = 4.0f * c.distance;
        sprite.color = tint;
        sprite.depthTest = c.depthTest;
        sprite.additive = c.additive;
        r.requestSprite(sprite);
        in.drawSprites();
        EXPECT_TRUE(r.queuedSprites().empty());
        const FloatPixel left = readTexel(in.compositeTarget, 0, width / 4, height / 2);
        const FloatPixel right = readTexel(in.compositeTarget, 0, 3 * width / 4, height / 2);
        const float red = tint.r * std::pow(128.0f / 255.0f, 2.2f);
        const float green = tint.g * std::pow(64.0f / 255.0f, 2.2f);
        EXPECT_NEAR(right.r, red, 3e-3f);
        EXPECT_NEAR(right.g, green, 3e-3f);
        EXPECT_NEAR(right.b, 2.0f, 3e-3f);
        EXPECT_NEAR(left.r, c.drawnLeft ? red : 0.0f, 3e-3f);
    }
}

// The screen in use, 2 m ahead, fades in additively over the finished image by the Game's screen-focus
// fade: its picture times the fade where its mesh lies, nothing beside it. Without a picture nothing is
// drawn; facing away it is culled.
TEST_F(GlRendererOverlays, focusedScreenFadesInOverTheFinishedImage)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    Screen* screen = new Screen(game->scene());
    screen->transform.position = TVec3(0.0f, 0.0f, -2.0f);
    screen->mesh.format.add("aPosition", TVertexType::Float, 3);
    screen->mesh.format.add("aTexCoord", TVertexType::Float, 2);
    screen->mesh.vertices.init(screen->mesh.format, 4);
    screen->mesh.indices.init(6, 2147483647);
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (const auto& corner : corners) {
        screen->mesh.vertices.beginVertex();
        screen->mesh.vertices.put(TVec3(corner[0] - 0.5f, corner[1] - 0.5f, 0.0f));
        screen->mesh.vertices.put(TVec2(corner[0], corner[1]));
    }
    screen->mesh.indices.addQuad(0, 1, 2, 3);
    screen->mesh.vertices.upload(true);
    screen->mesh.indices.upload(true);

    const TColor background(0.1f, 0.1f, 0.1f, 1.0f);
    const float picture[4] = {0.6f, 0.2f, 1.0f, 1.0f};
    struct Case
    {
        const char* name;
        bool pictureMade;
        bool facingAway;
        float fade;
        float expectedShare;  // of the picture added at the centre
    };
    const Case cases[] = {
        {"fully in use", true, false, 1.0f, 1.0f},
        {"fading in", true, false, 0.25f, 0.25f},
        {"no picture yet", false, false, 1.0f, 0.0f},
        {"facing away", true, true, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->target.release();
        if (c.pictureMade) {
            ASSERT_TRUE(screen->target.create(TFrameBufferFormat::Rgba8, 4, 4, false, false));
            glBindFramebuffer(GL_FRAMEBUFFER, screen->target.getFramebuffer());
            glClearBufferfv(GL_COLOR, 0, picture);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        screen->transform.rotation = c.facingAway ? quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 3.14159265f) : TQuat();
        in.frameView.screenFocusFade = c.fade;
        fill(in.finalTarget, background);
        context->reset();
        game->scene().useScreen(screen);
        RenderScreen focused;
        ASSERT_TRUE(game->scene().focusedScreenView(focused));
        in.drawFocusedScreen(focused);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const FloatPixel centre = readTexel(in.finalTarget, 0, width / 2, height / 2);
        const FloatPixel corner = readTexel(in.finalTarget, 0, 1, 1);
        EXPECT_NEAR(centre.r, background.r + picture[0] * c.expectedShare, 0.01f);
        EXPECT_NEAR(centre.g, background.g + picture[1] * c.expectedShare, 0.01f);
        EXPECT_NEAR(centre.b, background.b + picture[2] * c.expectedShare, 0.01f);
        EXPECT_NEAR(corner.r, background.r, 1e-3f);
    }
    game->scene().useScreen(nullptr);
    delete screen;
}

} // namespace

namespace {

// An outlined voxel shape, partly behind nearer scene geometry: the mask covers its whole silhouette
// (the walk ignores the depth), the final image gets only the one-pixel rim round it, and the request is
// used up by the pass.
TEST_F(GlRendererOverlays, outlinesRingTheWholeSilhouetteOnce)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    Body* body = new Body(game->scene());
    body->transform.position = TVec3(-2.0f, -2.0f, -8.0f);
    Shape* shape = new Shape(body);
    shape->volume = new VoxelVolume;
    shape->volume->voxelSize = 1.0f;
    ASSERT_TRUE(shape->volume->allocate(4, 4, 4));
    for (int i = 0; i < 64; i++)
        shape->volume->voxels[i] = 1;
    shape->volume->uploadTexture(r, context->getFeatures(), false);
    ASSERT_NE(shape->volume->texture, 0u);

    in.stableVpMatrix = context->viewProjection.projection;
    in.drawViewProjection = context->viewProjection;
    fill(in.finalTarget, TColor());
    context->reset();
    const TColor color(0.0f, 1.0f, 0.5f, 1.0f);
    r.outlineShape(shape, color);
    in.drawOutlines();
    EXPECT_EQ(r.outlines.count(), 0);

    std::vector<bool> mask(size_t(width * height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            mask[size_t(x + width * y)] = readTexel(in.outlineTarget, 0, x, y).a > 0.0f;
    auto masked = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && mask[size_t(x + width * y)]; };
    ASSERT_TRUE(masked(width / 2, height / 2));
    // The shape's box spans the middle of the view, over the near geometry on the left as well.
    EXPECT_TRUE(masked(width / 2 - 4, height / 2));
    EXPECT_TRUE(masked(width / 2 + 4, height / 2));
    int rim = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const bool nextToMask = masked(x + 1, y) || masked(x - 1, y) || masked(x, y + 1) || masked(x, y - 1);
            const FloatPixel p = readTexel(in.finalTarget, 0, x, y);
            if (!masked(x, y) && nextToMask) {
                rim++;
                EXPECT_NEAR(p.g, 1.0f, 0.01f) << x << ", " << y;
            } else {
                EXPECT_EQ(p.g, 0.0f) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(rim, 16);

    // Nothing requested, nothing drawn: the pass leaves the image alone.
    fill(in.finalTarget, TColor());
    in.drawOutlines();
    EXPECT_EQ(readTexel(in.finalTarget, 0, width / 2 - 5, height / 2).g, 0.0f);
    delete body;
}

} // namespace

namespace {

// Fresnel: a mirror-like surface without reflectivity of its own reflects at grazing angles and not
// at all when seen head-on (the weight falls below the 0.01 cut); pixels without geometry write 0.
TEST_F(GlRendererOverlays, reflectionWeightFollowsFresnel)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    in.cameraPosition = TVec3();
    in.vpMatrix = context->viewProjection.projection;
    mat4Inverse(in.vpMatrix, in.vpInvMatrix);
    fillAttachment(in.gBuffer, 2, TColor(0.0f, 1.0f, 0.0f, 0.0f));
    fillAttachment(in.gBuffer, 4, TColor(10.0f / 500.0f, 0.0f, 0.0f, 0.0f));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, 2);
    fillAttachment(in.gBuffer, 4, TColor(1.0f, 0.0f, 0.0f, 0.0f));
    glDisable(GL_SCISSOR_TEST);
    // Facing the camera on the left, a floor seen almost edge-on on the right.
    fill(in.smoothNormalTarget, TColor(0.0f, 1.0f, 0.0f, 0.0f));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width / 2, height);
    fill(in.smoothNormalTarget, TColor(0.0f, 0.0f, 1.0f, 0.0f));
    glDisable(GL_SCISSOR_TEST);
    fill(in.diffuseTarget, TColor());
    context->reset();
    in.drawReflection();
    const int row = height / 2 - 1;
    EXPECT_EQ(readTexel(in.rawReflectionTarget, 0, width / 4, row).a, 0.0f);
    EXPECT_GT(readTexel(in.rawReflectionTarget, 0, 3 * width / 4, row).a, 0.5f);
    EXPECT_EQ(readTexel(in.rawReflectionTarget, 0, 3 * width / 4, 0).a, 0.0f);
    for (int x = 0; x < width; x++)
        EXPECT_TRUE(std::isfinite(readTexel(in.reflectionTargets[in.writeIndex], 0, x, row).r)) << x;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

namespace {

// The boundary wall shows only while the player is within 10 m of it: at exactly 10 m it is drawn, at
// 10.01 m not; a level without a boundary polygon never draws it.
TEST_F(GlRendererOverlays, boundaryShowsWithinTenMetres)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    SceneBoundary& boundary = insideOf(game->scene()).boundary;
    fillAttachment(in.gBuffer, 4, TColor(1.0f, 0.0f, 0.0f, 0.0f));
    game->player.pose.transform.position = TVec3(0.0f, 0.0f, -7.0f);
    in.frameView.player.position = game->player.pose.transform.position;
    for (const TVec2& corner : {TVec2(-20.0f, -8.0f), TVec2(20.0f, -8.0f), TVec2(20.0f, 20.0f), TVec2(-20.0f, 20.0f)})
        boundary.vertices.append(corner);
    boundary.buildMesh(10.0f);
    struct Case
    {
        float distance;
        bool drawn;
    };
    for (const Case& c : {Case{10.0f, true}, Case{10.01f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.distance);
        boundary.distanceToEdge = c.distance;
        fill(in.compositeTarget, TColor());
        context->reset();
        in.drawBoundary();
        int changed = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                changed += readTexel(in.compositeTarget, 0, x, y).r != 0.0f ? 1 : 0;
        if (c.drawn)
            EXPECT_GT(changed, width * height / 4);
        else
            EXPECT_EQ(changed, 0);
    }
    boundary.vertices.clear();
    boundary.distanceToEdge = 0.0f;
    fill(in.compositeTarget, TColor());
    in.drawBoundary();
    EXPECT_EQ(readTexel(in.compositeTarget, 0, width / 2, height / 2).r, 0.0f);
}

} // namespace

namespace {

// A water surface half a metre above the camera, over the x range given, as seen from below.
Water* waterOver(float x0, float x1)
{
    Water* water = new Water(*g_game->scene());
    water->format.add("aPosition", TVertexType::Float, 3);
    water->vertices.init(water->format, 4);
    water->indices.init(6, 1 << 30);
    for (const TVec3& p : {TVec3(x0, 0.5f, -50.0f), TVec3(x1, 0.5f, -50.0f), TVec3(x1, 0.5f, -0.3f), TVec3(x0, 0.5f, -0.3f)}) {
        water->vertices.beginVertex();
        water->vertices.put(p);
    }
    water->indices.addQuad(0, 1, 2, 3);
    water->vertices.upload(true);
    water->indices.upload(true);
    return water;
}

// Under water, each water's surface is drawn from below over the murk, with its own rings: with two
// waters over the two halves of the view both halves change against a run without them; the result
// ends in the composite, finite.
TEST_F(GlRendererOverlays, underwaterDrawsEverySurfaceFromBelow)
{
    Renderer& r = *renderer;
    RendererTestAccess in(r);
    in.cameraPosition = TVec3();
    in.vpMatrix = context->viewProjection.projection;
    mat4Inverse(in.vpMatrix, in.vpInvMatrix);
    in.stableVpMatrix = in.vpMatrix;
    in.drawViewProjection = context->viewProjection;
    fillAttachment(in.gBuffer, 4, TColor(1.0f, 0.0f, 0.0f, 0.0f));

    auto run = [&]() {
        fill(in.compositeTarget, TColor(0.5f, 0.5f, 0.5f, 1.0f));
        context->reset();
        in.drawUnderwater();
        std::vector<FloatPixel> pixels;
        for (const int x : {width / 4, 3 * width / 4})
            pixels.push_back(readTexel(in.preBlurTarget, 0, x, height - 2));
        for (int x = 0; x < width; x++)
            EXPECT_TRUE(std::isfinite(readTexel(in.compositeTarget, 0, x, height / 2).r)) << x;
        return pixels;
    };
    const std::vector<FloatPixel> without = run();
    Water* left = waterOver(-50.0f, 0.0f);
    Water* right = waterOver(0.0f, 50.0f);
    right->ripples.append(WaterRipple{0.5f, -1.0f, 2.0f, 0.0f});
    right->ripples.append(WaterRipple{1.0f, -2.0f, 2.0f, 0.5f});
    const std::vector<FloatPixel> with = run();
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "left water" : "right water");
        EXPECT_GT(std::fabs(with[i].r - without[i].r), 0.01f);
    }
    delete left;
    delete right;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
