/*
 * Accumulates frames by drawing a quad that reads the new colour, the motion vectors and the
 * previous result into the other of two history targets. One index picks both the jitter and, by
 * its lowest bit, the target, so advance must run between two resolves or the second would
 * overwrite the first.
 */
#include "render/TemporalAA.h"

#include "graphics/ShaderSource.h"
#include "graphics/TMesh.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/PassSetup.h"

const TVec2 TemporalAA::jitterTable[8] = {
    TVec2(-0.7f, -0.9f), TVec2(0.8f, 0.5f),  TVec2(-1.0f, 0.2f),  TVec2(0.9f, -0.6f),
    TVec2(-0.4f, 0.9f),  TVec2(-0.5f, -0.2f), TVec2(0.1f, -0.5f), TVec2(-0.2f, 0.2f),
};

TemporalAA::TemporalAA(TRenderContext* context, int width, int height)
    : context(context), width(width), height(height)
{
    loadShaderSource("", shader, "temporalaa.glsl", "", "");
    const TColor black(0.0f, 0.0f, 0.0f, 0.0f);
    for (TFrameBuffer& target : history)
        makeClearedTarget(context, target, TFrameBufferFormat::Rgba16F, width, height, true, black);
}

void TemporalAA::advance()
{
    // Eight is even, so the step from 7 back to 0 still flips the lowest bit and the targets keep
    // alternating.
    jitterIndex = (jitterIndex + 1) % 8;
    const TVec2& jitter = jitterTable[jitterIndex];
    // At width 1920 and scale 1, a table value of 0.8 gives 0.5 / 1920 * 0.8, which is 0.4 of a
    // pixel.
    offset = TVec2(0.5f / float(width) * jitterScale * jitter.x, 0.5f / float(height) * jitterScale * jitter.y);
}

TMat4& TemporalAA::getJitter(TMat4& out) const
{
    out = TMat4();
    // Clip space spans 2 where texture coordinates span 1.
    out(0, 3) = 2.0f * offset.x;
    out(1, 3) = 2.0f * offset.y;
    return out;
}

void TemporalAA::resolve(uint32_t colorTexture, uint32_t motionTexture, const TMesh& quad)
{
    TFrameBuffer& target = history[jitterIndex & 1];
    const TFrameBuffer& last = history[1 - (jitterIndex & 1)];
    context->setTarget(target);
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();

    TRenderState state = passState(shader);
    state.setTexture("uTexture", colorTexture);
    state.setTexture("uLast", last);
    state.setTexture("uMotion", motionTexture);
    context->apply(state);
    shader.setUniformVec2("uOffset", offset);
    context->drawTriangles(quad, TMat4());
}
