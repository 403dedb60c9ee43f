// tests/render/GlPostEffectsTest.cpp
// Anti-aliasing, bloom and depth of field on Mesa, fed small synthetic images and read back as floats,
// against the formulas worked out here.
#include "support/GlTest.h"

#include "core/math/TMat4.h"
#include "core/math/TVec4.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TRenderContext.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/TemporalAA.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Runs TemporalAA, Bloom and DepthOfField through real GL draws on tiny float textures, then
// compares single pixels with values worked out on the CPU. The fixture supplies the render
// context and the quad the effects are drawn with, while each test builds its own effect object. A
// test usually makes inputs with constant or texture, paints starting contents with fill, sets the
// effect's fields directly, draws, and reads a target back. Effects that blend over frames keep
// their state between draws, so the order of calls inside such a test matters.
class GlPostEffects : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before anything touches GL.
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        quad.initQuad(true);
        context->viewProjection.resetProjection();
        context->viewProjection.resetView();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a skipped SetUp; the list is empty then, so no GL
        // function is called.
        if (!textures.empty())
            glDeleteTextures(GLsizei(textures.size()), textures.data());
        GlTest::TearDown();
    }

    // A float texture of width × height whose texel (x, y) is colour(x, y); nearest, clamped to the edge.
    template <class Colour>
    GLuint texture(int width, int height, Colour colour)
    {
        std::vector<float> texels;
        // Rows go in from y = 0 upwards, the order GL takes them, so texel (x, y) here is pixel
        // (x, y) in read.
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const TVec4 c = colour(x, y);
                texels.insert(texels.end(), {c.x, c.y, c.z, c.w});
            }
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // 32-bit floats are stored unclamped, so colours such as 4.0 reach the shaders as given.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
        // Only level 0 exists. GL's default minifying filter wants mipmaps and would leave the
        // texture incomplete, so this is needed for sampling and not just for exact texels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The fixture owns the name from here on; callers use it until the test ends and must not
        // delete it.
        textures.push_back(name);
        return name;
    }

    GLuint constant(int width, int height, const TVec4& value)
    {
        return texture(width, height, [&](int, int) { return value; });
    }

    // The pixel (x, y) of a frame buffer's first colour target as floats.
    static TVec4 read(const TFrameBuffer& target, int x, int y)
    {
        float pixel[4] = {};
        // Only the read binding is changed, and it is left at 0; the draw target stays as it was.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFramebuffer());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, pixel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return TVec4(pixel[0], pixel[1], pixel[2], pixel[3]);
    }

    // The target stays set on the context afterwards. Components may exceed 1, as in the history
    // of 3c.
    void fill(TFrameBuffer& target, const TColor& colour)
    {
        context->setTarget(target);
        context->clear(true, false, false, colour);
    }

    std::unique_ptr<TRenderContext> context;
    TMesh quad;
    std::vector<GLuint> textures;
};

// Half floats carry 11 significant bits.
void expectHalfNear(float actual, float expected)
{
    // The relative part leaves room for rounding over several passes and the absolute part covers
    // values near zero: for 4.0 the tolerance is 0.009, for 0 it is 0.001.
    EXPECT_NEAR(actual, expected, 1e-3f + 2e-3f * std::fabs(expected));
}

} // namespace

TEST_F(GlPostEffects, jitterSequenceAndMatrix)
{
    TemporalAA taa(context.get(), 1920, 1080);
    ASSERT_TRUE(taa.history[0].isCreated() && taa.history[1].isCreated());
    EXPECT_EQ(taa.history[0].getWidth(), 1920);
    taa.advance();
    EXPECT_EQ(taa.jitterIndex, 1) << "the first frame uses entry 1";
    EXPECT_FLOAT_EQ(taa.offset.x, 0.5f / 1920.0f * 0.8f);
    taa.advance();
    EXPECT_FLOAT_EQ(taa.getOffset().x, -0.5f / 1920.0f);
    EXPECT_FLOAT_EQ(taa.getOffset().y, 0.1f / 1080.0f);
    EXPECT_EQ(&taa.getHistory(), &taa.history[0]) << "the history target follows the index's low bit";
    // Two advances came before, so six more take the index from 2 to 8, which wraps to 0.
    for (int i = 0; i < 6; i++)
        taa.advance();
    EXPECT_EQ(taa.jitterIndex, 0) << "the eighth frame uses entry 0";
    EXPECT_EQ(&taa.getHistory(), &taa.history[0]);

    // The jitter moves a projected point by exactly twice the offset in normalised device coordinates.
    TMat4 projection;
    // A perspective matrix in (row, column) order: row 3 makes w = -z, so the point below has w =
    // 20 and lands at (0.18, -0.2) after the division.
    projection(0, 0) = 1.2f;
    projection(1, 1) = 2.0f;
    projection(2, 2) = -1.0008f;
    projection(2, 3) = -0.40016f;
    projection(3, 2) = -1.0f;
    projection(3, 3) = 0.0f;
    TMat4 jitter, jittered;
    // The jitter is applied after the projection. Its translation is multiplied by w and divided
    // out again, so the shift is the same at every depth. The factor 2 arises because device
    // coordinates span 2 where the offset's units span 1.
    taa.getJitter(jitter).multiply(jittered, projection);
    const TVec4 point(3.0f, -2.0f, -20.0f, 1.0f);
    const TVec4 a = projection * point, b = jittered * point;
    EXPECT_NEAR(b.x / b.w - a.x / a.w, 2.0f * taa.offset.x, 1e-7f);
    EXPECT_NEAR(b.y / b.w - a.y / a.w, 2.0f * taa.offset.y, 1e-7f);

    // The scale is set before another advance, so that both the new offset and the matrix are made
    // with it.
    taa.jitterScale = 0.0f;
    taa.advance();
    taa.getJitter(jitter);
    EXPECT_EQ(jitter(0, 3), 0.0f);
    EXPECT_EQ(jitter(1, 3), 0.0f);
}

TEST_F(GlPostEffects, historyIsClampedToTheNeighbourhood)
{
    const int size = 4;
    TemporalAA taa(context.get(), size, size);
    const TVec4 c(0.5f, 0.25f, 0.125f, 1.0f);
    const GLuint current = constant(size, size, c);
    // Zero motion: each pixel finds its history at its own place.
    const GLuint still = constant(size, size, TVec4(0, 0, 0, 0));

    struct Case
    {
        const char* name;
        float historyScale;  // of c; -1 leaves the history as the constructor cleared it
        float historyAlpha;
        float output;        // of c
        float alpha;
    };
    const Case cases[] = {
        // Black history: the brightness ratio makes t = 1, so the clamp lifts it to c at once.
        {"a cleared history", -1.0f, 0.0f, 1.0f, 0.0f},
        // 1.2c: t = 1.2 - 0.5 = 0.7, old = 1.2c - 0.7 × 0.2c = 1.06c, output 0.1c + 0.9 × 1.06c.
        {"a slightly brighter history", 1.2f, 0.5f, 1.054f, 0.4f},
        // 3c: the ratio far above 1.5 clamps it fully.
        {"a much brighter history", 3.0f, 0.05f, 1.0f, 0.0f},
    };
    // The cases share one object, and the cleared history must come first: a later fill of history
    // 0 would destroy what the constructor left. Resolving writes only history 1, so history 0
    // holds just what a case put there.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        taa.jitterIndex = 1;  // writes history 1, reads history 0
        // No jitter, so the expected values need no allowance for a shifted sample.
        taa.offset = TVec2();
        if (k.historyScale >= 0.0f) {
            const float s = k.historyScale;
            fill(taa.history[0], TColor(s * c.x, s * c.y, s * c.z, k.historyAlpha));
        }
        taa.resolve(current, still, quad);
        // One row at the edge and one inside. The input is constant and clamped to its edge, so
        // the neighbourhood is c in both.
        for (int y : {0, 2}) {
            const TVec4 out = read(taa.getHistory(), 1, y);
            expectHalfNear(out.x, k.output * c.x);
            expectHalfNear(out.y, k.output * c.y);
            expectHalfNear(out.z, k.output * c.z);
            expectHalfNear(out.w, k.alpha);
        }
        // Resolving leaves the index alone; only advance moves it.
        EXPECT_EQ(&taa.getHistory(), &taa.history[1]);
    }
}

TEST_F(GlPostEffects, bloomPyramidSizes)
{
    // Level k is the full size halved k + 1 times, rounding down each time: 1080 gives 540, 270,
    // 135, then 67 and 33.
    const int widths[7] = {960, 480, 240, 120, 60, 30, 15};
    const int heights[7] = {540, 270, 135, 67, 33, 16, 8};
    for (int k = 0; k < Bloom::levelCount; k++) {
        EXPECT_EQ(Bloom::levelSize(1920, k), widths[k]) << k;
        EXPECT_EQ(Bloom::levelSize(1080, k), heights[k]) << k;
    }
    // Any other sum would brighten or darken the image at each blur, and the error would grow from
    // level to level.
    float sum = 0.0f;
    for (float w : Bloom::blurWeights)
        sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // Seven halvings of 100 or 60 give 0, which is no valid texture size, so the smallest levels
    // have to be held at 1.
    Bloom small(context.get(), 100, 60);
    for (int k = 0; k < Bloom::levelCount; k++) {
        // Level 0 is checked for a single target, the one the bright pass fills; the smaller
        // levels have two.
        for (int t = 0; t < (k == 0 ? 1 : 2); t++) {
            EXPECT_TRUE(small.pyramid[k][t].isCreated()) << k;
            EXPECT_GE(small.pyramid[k][t].getWidth(), 1);
            EXPECT_GE(small.pyramid[k][t].getHeight(), 1);
        }
    }
    EXPECT_EQ(small.pyramid[6][1].getWidth(), 1);
    EXPECT_EQ(small.accumulation.getWidth(), 50);
}

TEST_F(GlPostEffects, bloomBrightPassFollowsItsFormula)
{
    const int size = 16;
    Bloom bloom(context.get(), size, size);
    const GLuint still = constant(size, size, TVec4(0, 0, 0, 0));
    struct Case
    {
        const char* name;
        TVec4 colour;
        float exposure;
        float threshold;
    };
    // For the saturated case l = 4.001, the excess 3.001 is cut to 0.5, and the factor is 0.5 /
    // 4.001 × 0.5 × 3 = 0.187, so red comes out near 0.75. In the last case exposure 10 puts the
    // threshold at 0.1 and red near 0.076; an unclamped 100 would give about 0.21.
    const Case cases[] = {
        {"below the threshold", TVec4(0.9f, 0.5f, 0.2f, 1), 1.0f, 1.0f},
        {"just at threshold - 0.001", TVec4(0.999f, 0.2f, 0.1f, 1), 1.0f, 1.0f},
        {"a little above", TVec4(1.2f, 0.6f, 0.3f, 1), 1.0f, 1.0f},
        {"saturated", TVec4(4.0f, 2.0f, 1.0f, 1), 1.0f, 1.0f},
        {"exposure lowers the threshold", TVec4(0.3f, 0.1f, 0.2f, 1), 5.0f, 1.0f},
        {"exposure 100 acts as 10", TVec4(0.15f, 0.05f, 0.1f, 1), 100.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const GLuint input = constant(size, size, k.colour);
        const GLuint exposure = constant(1, 1, TVec4(k.exposure, 0, 0, 1));
        const float scale = 0.5f;
        bloom.draw(input, exposure, quad, still, k.threshold, scale);
        const float e = std::clamp(k.exposure, 0.01f, 10.0f);
        // The added 0.001 keeps the division below defined for black, and is why a brightest
        // channel of 0.999 sits exactly at the threshold.
        const float l = std::max({k.colour.x, k.colour.y, k.colour.z}) + 0.001f;
        const float factor = std::clamp(l - k.threshold / e, 0.0f, 0.5f) / l * scale * 3.0f;
        // Level 0 is read because it holds the bright pass before any blur.
        const TVec4 out = read(bloom.pyramid[0][0], 3, 4);
        expectHalfNear(out.x, k.colour.x * factor);
        expectHalfNear(out.y, k.colour.y * factor);
        expectHalfNear(out.z, k.colour.z * factor);
    }
}

TEST_F(GlPostEffects, bloomKeepsAConstantAndBlendsOverFrames)
{
    const int size = 256;
    Bloom bloom(context.get(), size, size);
    const GLuint still = constant(size, size, TVec4(0, 0, 0, 0));
    const GLuint input = constant(size, size, TVec4(2.0f, 1.5f, 1.0f, 1));
    const GLuint exposure = constant(1, 1, TVec4(1, 0, 0, 1));
    float previous = 0.0f;
    // One Bloom object serves all four frames, since its history is what is being tested.
    for (int frame = 1; frame <= 4; frame++) {
        SCOPED_TRACE(frame);
        bloom.draw(input, exposure, quad, still, 1.0f, 0.02f);
        // The weights sum to 1: a constant stays constant at the centre of every level whose taps, and
        // those of the levels before, stay clear of the black border (16 texels and more here).
        const float level0 = read(bloom.pyramid[0][0], 64, 64).x;
        EXPECT_GT(level0, 0.0f);
        // Higher levels are left out: from level 4 on they are 8 texels wide or less, so their
        // centres lie too close to the border.
        for (int k = 1; k <= 3; k++) {
            const int centre = Bloom::levelSize(size, k) / 2;
            expectHalfNear(read(bloom.pyramid[k][0], centre, centre).x, level0);
            expectHalfNear(read(bloom.pyramid[k][1], centre, centre).x, level0);
        }
        // Half of this frame's sum, half the last result: new × (1 - 0.5ⁿ) from cleared histories.
        const float sum = read(bloom.accumulation, 64, 64).x;
        const float result = read(bloom.getResult(), 64, 64).x;
        // The share of the sum reached is 0.5, 0.75, 0.875 and 0.9375 over the four frames.
        expectHalfNear(result, sum * (1.0f - std::pow(0.5f, float(frame))));
        EXPECT_GT(result, previous);
        previous = result;
    }
}

TEST_F(GlPostEffects, depthOfFieldBlurAmount)
{
    const int size = 9;  // odd, so that the middle pixel lies exactly at the centre
    DepthOfField dof(context.get(), size, size);
    TFrameBuffer image;
    ASSERT_TRUE(image.create(TFrameBufferFormat::Rgb16F, size, size, false, false));
    const float far = 100.0f, scale = 0.1f;
    struct Case
    {
        const char* name;
        float focusMin, focusMax;
        float depth;  // over the far plane
        bool sharpCenter;
        float atCorner;
        float atCentre;
    };
    // Blur is the difference of reciprocal distances times the scale, and its sign tells the side:
    // (1/0.1 - 1/0.05) × 0.1 = -1 in front of the range, (1/4 - 1/100) × 0.1 = 0.024 behind it.
    const float nearBlur = (10.0f - 20.0f) * scale;       // near 0.1 m, surface at 0.05 m
    const float farBlur = (1.0f / 4.0f - 1.0f / far) * scale;  // far end 4 m, surface at the far plane
    // With a sharp centre, the corner pixel's centre is 8/9 from the middle on both axes, a
    // distance of 1.257; less 0.2 that clamps to 1, so the corner keeps its whole blur while the
    // middle has none. A focus of -1 means no measurement and must give no blur.
    const Case cases[] = {
        {"in front of the range", 0.1f, 4.0f, 0.0005f, false, nearBlur, nearBlur},
        {"inside the range", 0.1f, 4.0f, 0.02f, false, 0.0f, 0.0f},
        {"at the far plane", 0.1f, 4.0f, 1.0f, false, farBlur, farBlur},
        {"sharp centre", 0.1f, 4.0f, 1.0f, true, farBlur * std::clamp(std::sqrt(2.0f) * 8.0f / 9.0f - 0.2f, 0.0f, 1.0f),
         0.0f},
        {"measured focus, not yet measured", -1.0f, -1.0f, 0.5f, false, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        dof.focusMin = k.focusMin;
        dof.focusMax = k.focusMax;
        dof.focusScale = scale;
        dof.sharpCenter = k.sharpCenter;
        const GLuint depth = constant(size, size, TVec4(k.depth, 0, 0, 1));
        // Painted anew for each case, so nothing an earlier draw did to the image can carry over.
        fill(image, TColor(0.3f, 0.6f, 0.9f, 1.0f));
        dof.draw(image, depth, quad, far, 0);
        // The prepared image carries the signed blur in alpha beside the colour.
        expectHalfNear(read(dof.prepareTarget, 0, 0).w, k.atCorner);
        expectHalfNear(read(dof.prepareTarget, 4, 4).w, k.atCentre);
        expectHalfNear(read(dof.prepareTarget, 4, 4).y, 0.6f);
    }
}

TEST_F(GlPostEffects, depthOfFieldLeavesASharpImageAlone)
{
    const int size = 32;
    DepthOfField dof(context.get(), size, size);
    TFrameBuffer image;
    ASSERT_TRUE(image.create(TFrameBufferFormat::Rgb16F, size, size, false, false));
    // A checkerboard drawn into the image through a copy of a texture.
    const GLuint pattern = texture(size, size, [](int x, int y) {
        return (x + y) % 2 ? TVec4(0.8f, 0.2f, 0.4f, 1) : TVec4(0.1f, 0.7f, 0.3f, 1);
    });
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image.getFramebuffer());
    GLuint source = 0;
    glGenFramebuffers(1, &source);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pattern, 0);
    // Equal rectangles and nearest filtering copy texel for texel, with only the rounding to half
    // floats.
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Deleting the frame buffer leaves the attached texture alive; the fixture still owns it.
    glDeleteFramebuffers(1, &source);

    dof.focusMin = 1.0f;
    dof.focusMax = 1000.0f;
    // Half of the 100 m far plane is 50 m, well inside the focus range of 1 to 1000 m.
    const GLuint depth = constant(size, size, TVec4(0.5f, 0, 0, 1));
    dof.draw(image, depth, quad, 100.0f, 0);
    for (int y : {0, 5, 31}) {
        for (int x : {0, 6, 17}) {
            const TVec4 expected = (x + y) % 2 ? TVec4(0.8f, 0.2f, 0.4f, 1) : TVec4(0.1f, 0.7f, 0.3f, 1);
            const TVec4 out = read(image, x, y);
            expectHalfNear(out.x, expected.x);
            expectHalfNear(out.y, expected.y);
            expectHalfNear(out.z, expected.z);
            EXPECT_EQ(read(dof.blurSmallTarget, x, y).w, 0.0f) << "the combine keeps the small blur";
        }
    }
}

TEST_F(GlPostEffects, depthOfFieldFocusIsMeasuredAndSmoothed)
{
    // Odd sizes round down when halved: 1921 gives 960 and 1081 gives 540.
    DepthOfField odd(context.get(), 1921, 1081);
    EXPECT_EQ(odd.halfTarget.getWidth(), 960);
    EXPECT_EQ(odd.halfTarget.getHeight(), 540);
    EXPECT_EQ(odd.blurLargeTarget.getWidth(), 960);

    DepthOfField dof(context.get(), 16, 16);
    const float d = 0.3f;
    const GLuint depth = constant(64, 64, TVec4(d, 0, 0, 1));
    for (int n = 1; n <= 5; n++) {
        SCOPED_TRACE(n);
        dof.updateFocus(depth);
        // The index must be read after the update, as it names the target just written.
        const TVec4 focus = read(dof.focusTargets[dof.focusIndex], 0, 0);
        // Each update keeps 0.8 of the old value. The first channel starts at 0 and the second at
        // 1, and both approach the depth: after one update they are 0.06 and 0.86.
        const float kept = std::pow(0.8f, float(n));
        expectHalfNear(focus.x, d * (1.0f - kept));
        expectHalfNear(focus.y, kept + d * (1.0f - kept));
    }

    // Near on the left, far on the right: the harmonic mean lies nearer than the plain average.
    DepthOfField split(context.get(), 16, 16);
    const GLuint twoDepths = texture(64, 64, [](int x, int) { return TVec4(x < 32 ? 0.2f : 0.6f, 0, 0, 1); });
    split.updateFocus(twoDepths);
    // A first update moves only 0.2 of the way from 0, so dividing by 0.2 recovers the raw
    // measurement.
    const float measuredNear = read(split.focusTargets[split.focusIndex], 0, 0).x / 0.2f;
    // The same spirals worked out here: the harmonic and the plain mean of the depths they visit.
    float harmonic[2], plain[2];
    // Radii of the two spirals in texture coordinates, both starting at the centre.
    const float extents[2] = {0.05f, 0.15f};
    for (int s = 0; s < 2; s++) {
        float inverseSum = 0.0f, sum = 0.0f, angle = 0.0f;
        int count = 0;
        for (float radius = 0.0f; radius < extents[s]; radius += 0.005f) {
            // Repeats nearest sampling by finding the texel's column. The first sample, at radius
            // 0, falls in column 32 and so on the far side.
            const float depthHere = std::floor((0.5f + std::cos(angle) * radius) * 64.0f) < 32.0f ? 0.2f : 0.6f;
            inverseSum += 1.0f / (depthHere + 0.00001f);
            sum += depthHere;
            // Counted rather than computed, because rounding in the summed radius decides whether
            // a last step is taken.
            count++;
            // The golden angle in radians, which spreads the samples evenly around the centre.
            angle += 2.39996323f;
        }
        harmonic[s] = float(count) / inverseSum;
        plain[s] = sum / float(count);
    }
    // The nearer of the two spirals' means is the one kept. For equal numbers of 0.2 and 0.6 the
    // harmonic mean is 0.3 and the plain one 0.4, so the next check tells them apart.
    EXPECT_NEAR(measuredNear, std::min(harmonic[0], harmonic[1]), 5e-3f);
    EXPECT_LT(measuredNear, std::min(plain[0], plain[1]));
}
