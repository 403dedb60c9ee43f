/*
 * Blurs an image by its depth in a chain of full-screen passes, each writing a target that a later
 * one reads. The constructor compiles the programs and clears every target, so the first frame
 * reads defined values. updateFocus writes the focus into a pair of 1 x 1 targets, and draw reads
 * the one written last, so a frame's updateFocus must come before its draw to count in it. draw
 * then prepares, halves, blurs twice and combines back into the image.
 */
#include "render/DepthOfField.h"

#include "core/math/TMat4.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/PassSetup.h"

DepthOfField::DepthOfField(TRenderContext* context, int width, int height)
    : context(context), width(width), height(height)
{
    quad.initQuad(false);
    // Four of the programs come from dof.glsl and differ just by their defines; the one with no
    // define is the blur.
    loadShaderSource("", prepareShader, "dof.glsl", "common.glsl", "PREPARE=1");
    loadShaderSource("", prepareSharpShader, "dof.glsl", "common.glsl", "PREPARE=1 SHARP_CENTER=1");
    loadShaderSource("", blurShader, "dof.glsl", "common.glsl", "");
    loadShaderSource("", combineShader, "dof.glsl", "common.glsl", "COMBINE=1");
    copyShader.loadUnlit(2, true, false, false);
    loadShaderSource("", focusShader, "focus.glsl", "", "");

    // Near 0 and far at the far plane: nothing is blurred until the focus has been measured.
    const TColor unmeasured(0.0f, 1.0f, 0.0f, 1.0f);
    for (TFrameBuffer& target : focusTargets)
        makeClearedTarget(context, target, TFrameBufferFormat::Rg16F, 1, 1, false, unmeasured);
    const TColor black(0.0f, 0.0f, 0.0f, 0.0f);
    makeClearedTarget(context, prepareTarget, TFrameBufferFormat::Rgba16F, width, height, true, black);
    // Integer division rounds an odd size down: a width of 1281 gives 640. blurLargeTarget uses
    // the same division, so it matches the source it is blurred from.
    makeClearedTarget(context, halfTarget, TFrameBufferFormat::Rgba16F, width / 2, height / 2, true, black);
    makeClearedTarget(context, blurSmallTarget, TFrameBufferFormat::Rgba16F, width, height, true, black);
    makeClearedTarget(context, blurLargeTarget, TFrameBufferFormat::Rgba16F, width / 2, height / 2, true, black);
}

void DepthOfField::updateFocus(uint32_t depthTexture)
{
    // The two targets swap roles on each call, because a texture cannot be reliably sampled while
    // it is drawn to. With focusIndex 0, this call writes target 1 and reads target 0 as the old
    // focus.
    focusIndex = 1 - focusIndex;
    context->setTarget(focusTargets[focusIndex]);
    TRenderState state = passState(focusShader);
    state.setTexture("uDepth", depthTexture);
    state.setTexture("uOldFocus", focusTargets[1 - focusIndex]);
    context->apply(state);
    context->drawTriangles(quad, TMat4());
}

void DepthOfField::draw(TFrameBuffer& image, uint32_t depthTexture, const TMesh& screenQuad, float farPlane,
                        int gameFrame)
{
    TShader& prepare = sharpCenter ? prepareSharpShader : prepareShader;
    context->setTarget(prepareTarget);
    TRenderState prepareState = passState(prepare);
    prepareState.setTexture("uTexture", image.getColorTexture(0));
    prepareState.setTexture("uDepth", depthTexture);
    prepareState.setTexture("uFocus", focusTargets[focusIndex]);
    context->apply(prepareState);
    prepare.setUniformFloat("uFar", farPlane);
    prepare.setUniformFloat("uFocusMin", focusMin);
    prepare.setUniformFloat("uFocusMax", focusMax);
    prepare.setUniformFloat("uFocusScale", focusScale);
    context->drawTriangles(screenQuad, TMat4());

    context->setTarget(halfTarget);
    TRenderState copyState = passState(copyShader);
    copyState.setTexture("uTexture", prepareTarget);
    context->apply(copyState);
    context->drawTriangles(screenQuad, TMat4());

    // The blue noise is bound to unit 15 by the Renderer; the frame count steps the noise every frame.
    const float noiseFrame = float(gameFrame % 64);
    // Pass 0 blurs the full-size prepared image with radius 2, pass 1 its half-size copy with
    // radius 6. The three arrays are indexed together, so their order must agree.
    const TFrameBuffer* sources[2] = {&prepareTarget, &halfTarget};
    TFrameBuffer* targets[2] = {&blurSmallTarget, &blurLargeTarget};
    const float maxRadius[2] = {2.0f, 6.0f};
    for (int pass = 0; pass < 2; pass++) {
        context->setTarget(*targets[pass]);
        TRenderState blurState = passState(blurShader);
        blurState.setTexture("uTexture", *sources[pass]);
        context->apply(blurState);
        blurShader.setUniformInt("uBlueNoise", 15);
        // The value repeats after 64 frames: gameFrame 130 gives 2.
        blurShader.setUniformFloat("uRndFrame", noiseFrame);
        blurShader.setUniformFloat("uMaxRadius", maxRadius[pass]);
        context->drawTriangles(screenQuad, TMat4());
    }

    // image was last read by the prepare pass, and this pass samples the two blurred targets
    // instead, so it can be overwritten here.
    context->setTarget(image);
    TRenderState combineState = passState(combineShader);
    combineState.setTexture("uTexture", blurSmallTarget);
    combineState.setTexture("uTexture2", blurLargeTarget);
    context->apply(combineState);
    context->drawTriangles(screenQuad, TMat4());
}
