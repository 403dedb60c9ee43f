#include "render/Renderer.h"

#include "render/ShadowVolume.h"

#include <GL/glew.h>

Renderer::~Renderer()
{
    delete shadowVolume;
    if (textureNamePool.count() > 0)
        glDeleteTextures(textureNamePool.count(), textureNamePool.data());
}

uint32_t Renderer::allocTextureName()
{
    if (textureNamePool.empty()) {
        textureNamePool.resize(128);
        glGenTextures(128, textureNamePool.data());
    }
    return textureNamePool.removeAt(textureNamePool.count() - 1, false);
}

void Renderer::deleteGlTexture(uint32_t name)
{
    glDeleteTextures(1, &name);
}

void Renderer::outlineShape(Shape* shape, const TColor& color)
{
    outlines.set({shape, color});
}

void Renderer::forgetShape(Shape* shape)
{
    outlines.remove(shape);
}
