#include "render/Renderer.h"

#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/ShadowVolume.h"
#include "render/TemporalAA.h"
#include "render/VisibleLists.h"

#include <GL/glew.h>

Renderer::Renderer()
{
    debugTarget = "final";
    pointLights.reserve(64);
}

Renderer::Renderer(TRenderContext* context, int windowWidth, int windowHeight)
    : context(context), windowWidth(windowWidth), windowHeight(windowHeight)
{
    debugTarget = "final";
    pointLights.reserve(64);
    visibleLists = new VisibleLists();
}

Renderer::~Renderer()
{
    destroyEffects();
    delete visibleLists;
    delete shadowVolume;
    if (textureNamePool.count() > 0)
        glDeleteTextures(textureNamePool.count(), textureNamePool.data());
}

void Renderer::beginFrame(const TMat4& projection, const TMat4& view, Scene* frameScene)
{
    (void)projection;
    (void)view;
    frameCount++;
    scene = frameScene;
    const int swap = writeIndex;
    writeIndex = readIndex;
    readIndex = swap;
}

void Renderer::draw(uint32_t targetFramebuffer, int width, int height, const TMat4& projection, const TMat4& view)
{
    (void)targetFramebuffer;
    (void)width;
    (void)height;
    (void)projection;
    (void)view;
    pointLights.clear();
}

void Renderer::setCommonUniforms(TShader& shader)
{
    (void)shader;
}

void Renderer::setVolumeUniforms(TShader& shader)
{
    (void)shader;
}
