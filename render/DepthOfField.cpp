#include "render/DepthOfField.h"

#include "core/math/TMat4.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"

namespace {

void makeTarget(TRenderContext* context, TFrameBuffer& target, TFrameBufferFormat format, int width, int height,
                bool linear, const TColor& clear)
{
    if (!target.create(format, width > 1 ? width : 1, height > 1 ? height : 1, false, false))
        return;
    target.setFilter(linear, linear, -1);
    context->setTarget(target);
    context->clear(true, false, false, clear);
}

// Every pass: no blending, no culling, depth writes on, all colours, no depth test.
TRenderState passState(TShader& shader)
{
    TRenderState state;
    state.shader = &shader;
    state.blend = TBlendMode::Off;
    state.cull = TCullMode::Off;
    state.depthWrite = true;
    state.colorMask = 15;
    state.depthTest = false;
    return state;
}

void setFloat(TShader& shader, const char* name, float value)
{
    shader.setUniformFloat(shader.getUniformLocation(name), value);
}

} // namespace

DepthOfField::DepthOfField(TRenderContext* context, int width, int height)
    : context(context), width(width), height(height)
{
    quad.initQuad(false);
    loadShaderSource("", prepareShader, "dof.glsl", "common.glsl", "PREPARE=1");
    loadShaderSource("", prepareSharpShader, "dof.glsl", "common.glsl", "PREPARE=1 SHARP_CENTER=1");
    loadShaderSource("", blurShader, "dof.glsl", "common.glsl", "");
    loadShaderSource("", combineShader, "dof.glsl", "common.glsl", "COMBINE=1");
    copyShader.loadUnlit(2, true, false, false);
    loadShaderSource("", focusShader, "focus.glsl", "", "");

    // Near 0 and far at the far plane: nothing is blurred until the focus has been measured.
    const TColor unmeasured(0.0f, 1.0f, 0.0f, 1.0f);
    for (TFrameBuffer& target : focusTargets)
        makeTarget(context, target, TFrameBufferFormat::Rg16F, 1, 1, false, unmeasured);
    const TColor black(0.0f, 0.0f, 0.0f, 0.0f);
    makeTarget(context, prepareTarget, TFrameBufferFormat::Rgba16F, width, height, true, black);
    makeTarget(context, halfTarget, TFrameBufferFormat::Rgba16F, width / 2, height / 2, true, black);
    makeTarget(context, blurSmallTarget, TFrameBufferFormat::Rgba16F, width, height, true, black);
    makeTarget(context, blurLargeTarget, TFrameBufferFormat::Rgba16F, width / 2, height / 2, true, black);
}

void DepthOfField::updateFocus(uint32_t depthTexture)
{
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
    setFloat(prepare, "uFar", farPlane);
    setFloat(prepare, "uFocusMin", focusMin);
    setFloat(prepare, "uFocusMax", focusMax);
    setFloat(prepare, "uFocusScale", focusScale);
    context->drawTriangles(screenQuad, TMat4());

    context->setTarget(halfTarget);
    TRenderState copyState = passState(copyShader);
    copyState.setTexture("uTexture", prepareTarget);
    context->apply(copyState);
    context->drawTriangles(screenQuad, TMat4());

    // The blue noise is bound to unit 15 by the Renderer; the frame count steps the noise every frame.
    const float noiseFrame = float(gameFrame % 64);
    const TFrameBuffer* sources[2] = {&prepareTarget, &halfTarget};
    TFrameBuffer* targets[2] = {&blurSmallTarget, &blurLargeTarget};
    const float maxRadius[2] = {2.0f, 6.0f};
    for (int pass = 0; pass < 2; pass++) {
        context->setTarget(*targets[pass]);
        TRenderState blurState = passState(blurShader);
        blurState.setTexture("uTexture", *sources[pass]);
        context->apply(blurState);
        blurShader.setUniformInt(blurShader.getUniformLocation("uBlueNoise"), 15);
        setFloat(blurShader, "uRndFrame", noiseFrame);
        setFloat(blurShader, "uMaxRadius", maxRadius[pass]);
        context->drawTriangles(screenQuad, TMat4());
    }

    context->setTarget(image);
    TRenderState combineState = passState(combineShader);
    combineState.setTexture("uTexture", blurSmallTarget);
    combineState.setTexture("uTexture2", blurLargeTarget);
    context->apply(combineState);
    context->drawTriangles(screenQuad, TMat4());
}
