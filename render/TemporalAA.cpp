#include "render/TemporalAA.h"

TemporalAA::TemporalAA(TRenderContext* context, int width, int height)
    : context(context), width(width), height(height)
{
}

void TemporalAA::advance()
{
    jitterIndex = (jitterIndex + 1) % 8;
}

TMat4& TemporalAA::getJitter(TMat4& out) const
{
    out = TMat4();
    return out;
}

void TemporalAA::resolve(uint32_t colorTexture, uint32_t motionTexture, const TMesh& quad)
{
    (void)colorTexture;
    (void)motionTexture;
    (void)quad;
}

TFrameBuffer& TemporalAA::getHistory()
{
    return *passThrough;
}
