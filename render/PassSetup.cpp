/*
 * Builds the default render state and the colour targets of the passes; makeClearedTarget goes
 * through makeColorTarget, so the size rule and the filter choice have one home.
 */
#include "render/PassSetup.h"

#include "core/math/TColor.h"
#include "graphics/TRenderContext.h"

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

bool makeColorTarget(TFrameBuffer& target, TFrameBufferFormat format, int width, int height, bool linear)
{
    // A width or height below 1 is raised to 1: 0 x 360 creates 1 x 360.
    if (!target.create(format, width > 1 ? width : 1, height > 1 ? height : 1, false, false))
        return false;
    if (linear)
        target.setFilter(true, true, -1);
    return true;
}

bool makeClearedTarget(TRenderContext* context, TFrameBuffer& target, TFrameBufferFormat format, int width, int height,
                       bool linear, const TColor& color)
{
    if (!makeColorTarget(target, format, width, height, linear))
        return false;
    context->setTarget(target);
    context->clear(true, false, false, color);
    return true;
}
