#include "render/DepthOfField.h"

DepthOfField::DepthOfField(TRenderContext* context, int width, int height)
    : context(context), width(width), height(height)
{
}

void DepthOfField::updateFocus(uint32_t depthTexture)
{
    (void)depthTexture;
}

void DepthOfField::draw(TFrameBuffer& image, uint32_t depthTexture, const TMesh& screenQuad, float farPlane)
{
    (void)image;
    (void)depthTexture;
    (void)screenQuad;
    (void)farPlane;
}
