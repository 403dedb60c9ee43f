/*
 * Builds one frame of bloom from the rendered image. The constructor loads the programs and makes
 * the targets; draw then clears the accumulation, has extractAndBlur fill the pyramid and add its
 * levels there, and blends that sum with the previous result into a history target. The parity of
 * frameCount decides which history image is written, and getResult follows the same parity, so it
 * gives the new image only after draw has run.
 */
#include "render/Bloom.h"

#include "core/math/TMat4.h"
#include "graphics/ShaderSource.h"
#include "graphics/TMesh.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/PassSetup.h"

namespace {

// A level of the pyramid, the accumulation or a history image: linear, cleared to black; the pyramid's
// levels read black outside their edges.
void makeBloomTarget(TRenderContext* context, TFrameBuffer& target, int width, int height, bool border)
{
    const TColor black(0.0f, 0.0f, 0.0f, 0.0f);
    // The wrap is set only when the target was made, since && stops at a failure.
    if (makeClearedTarget(context, target, TFrameBufferFormat::Rgb16F, width, height, true, black) && border)
        target.setWrap(TWrapMode::ClampToBorder, black, -1);
}

} // namespace

Bloom::Bloom(TRenderContext* context, int width, int height) : context(context), width(width), height(height)
{
    loadShaderSource("", brightPassShader, "bloom.glsl", "", "");
    loadShaderSource("", blurHorizontalShader, "bloomblur.glsl", "", "VERTICAL=0");
    loadShaderSource("", blurVerticalShader, "bloomblur.glsl", "", "VERTICAL=1");
    loadShaderSource("", blendShader, "bloomblend.glsl", "", "");
    copyShader.loadUnlit(2, true, false, false);

    const int halfWidth = levelSize(width, 0), halfHeight = levelSize(height, 0);
    makeBloomTarget(context, accumulation, halfWidth, halfHeight, false);
    for (int k = 0; k < levelCount; k++) {
        // Level 0 gets one target because it is never blurred, so pyramid[0][1] stays unmade and
        // must not be read.
        for (int t = 0; t < (k == 0 ? 1 : 2); t++)
            makeBloomTarget(context, pyramid[k][t], levelSize(width, k), levelSize(height, k), true);
    }
    for (TFrameBuffer& target : history)
        makeBloomTarget(context, target, halfWidth, halfHeight, false);
}

int Bloom::levelSize(int renderSize, int level)
{
    // The shift rounds down: 1080 gives 540 at level 0 and 8 at level 6. A render size of 100
    // would give 0 at level 6, hence the lower bound of 1.
    const int size = renderSize >> (level + 1);
    return size > 1 ? size : 1;
}

void Bloom::draw(uint32_t input, uint32_t exposureTexture, const TMesh& quad, uint32_t motionTexture, float threshold,
                 float scale)
{
    // Counting first swaps the roles of the histories: frame 1 writes history[1] and reads
    // history[0], frame 2 the reverse, so the image read is never the one being drawn.
    frameCount++;
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
    context->setTarget(accumulation);
    // extractAndBlur adds onto this target without clearing it, so without this clear the sums of
    // earlier frames would pile up.
    context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    extractAndBlur(input, exposureTexture, quad, threshold, scale);

    context->setTarget(history[frameCount & 1]);
    TRenderState state = passState(blendShader);
    state.setTexture("uOld", history[1 - (frameCount & 1)]);
    state.setTexture("uNew", accumulation);
    state.setTexture("uMotion", motionTexture);
    context->apply(state);
    context->drawTriangles(quad, TMat4());
}

void Bloom::extractAndBlur(uint32_t input, uint32_t exposureTexture, const TMesh& quad, float threshold, float scale)
{
    context->setTarget(pyramid[0][0]);
    TRenderState bright = passState(brightPassShader);
    bright.setTexture("uTexture", input);
    bright.setTexture("uExposure", exposureTexture);
    context->apply(bright);
    brightPassShader.setUniformFloat("uThreshold", threshold);
    brightPassShader.setUniformFloat("uScale", scale);
    context->drawTriangles(quad, TMat4());

    for (int k = 1; k < levelCount; k++) {
        // Level 1 reads the bright pass in pyramid[0][0]; later levels read the finished vertical
        // blur, for example level 3 reads pyramid[2][1].
        const TFrameBuffer& source = pyramid[k - 1][k == 1 ? 0 : 1];
        context->setTarget(pyramid[k][0]);
        TRenderState horizontal = passState(blurHorizontalShader);
        horizontal.setTexture("uTexture", source);
        context->apply(horizontal);
        context->drawTriangles(quad, TMat4());

        context->setTarget(pyramid[k][1]);
        TRenderState vertical = passState(blurVerticalShader);
        vertical.setTexture("uTexture", pyramid[k][0]);
        context->apply(vertical);
        context->drawTriangles(quad, TMat4());
    }

    context->setTarget(accumulation);
    // Each level is stretched over the half-size target by the full-screen quad, so the smaller
    // levels add the wider glow.
    for (int k = 0; k < levelCount; k++) {
        TRenderState add = passState(copyShader);
        add.blend = TBlendMode::Additive;
        add.setTexture("uTexture", pyramid[k][k == 0 ? 0 : 1]);
        context->apply(add);
        context->drawTriangles(quad, TMat4());
    }
}
