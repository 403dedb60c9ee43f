#include "render/Renderer.h"

#include <GL/glew.h>

#include <algorithm>

void Renderer::drawSprites()
{
}

void Renderer::drawOutlines()
{
}

void Renderer::drawLines()
{
}

void Renderer::drawDebug()
{
}

void Renderer::drawFocusedScreen(Screen* screen)
{
    (void)screen;
}

void Renderer::debugLine(const TVec3& a, const TVec3& b, const TColor& color)
{
    debugLines.append({a, b, color, color, false});
}

void Renderer::debugBox(const TVec3& min, const TVec3& max, const TTransform& transform, const TColor& color)
{
    (void)min;
    (void)max;
    (void)transform;
    (void)color;
}

void Renderer::debugCross(const TVec3& point, const TColor& color, float halfSize)
{
    (void)point;
    (void)color;
    (void)halfSize;
}

void Renderer::drawLine(const TVec3& a, const TVec3& b, const TColor& colorA, const TColor& colorB, bool depthTest)
{
    lines.append({a, b, colorA, colorB, depthTest});
}

void Renderer::addPointLight(const TVec3& position, const TColor& color, float size, float unshadowed, float reach,
                             float fogAmount)
{
    RenderPointLight light;
    light.position = position;
    light.size = size;
    light.unshadowed = std::max(size, unshadowed);
    light.reach = reach;
    light.color = color;
    light.fogAmount = fogAmount;
    pointLights.append(light);
}

void Renderer::highlightShape(Shape* shape, float amount)
{
    highlights.set({shape, amount});
}

void Renderer::outlineShape(Shape* shape, const TColor& color)
{
    outlines.set({shape, color});
}

void Renderer::forgetShape(Shape* shape)
{
    outlines.remove(shape);
    highlights.remove(shape);
}

uint32_t Renderer::allocTextureName()
{
    if (textureNamePool.empty()) {
        textureNamePool.resize(128);
        glGenTextures(128, textureNamePool.data());
    }
    return textureNamePool.removeAt(textureNamePool.count() - 1, false);
}

void Renderer::reserveTextureNames(int count)
{
    (void)count;
}

void Renderer::deleteGlTexture(uint32_t name)
{
    glDeleteTextures(1, &name);
}
