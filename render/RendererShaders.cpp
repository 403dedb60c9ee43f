#include "render/Renderer.h"

#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/TemporalAA.h"

void Renderer::reload()
{
}

void Renderer::createMeshes()
{
}

void Renderer::loadTextures()
{
}

void Renderer::destroyEffects()
{
    delete depthOfField;
    depthOfField = nullptr;
    delete temporalAA;
    temporalAA = nullptr;
    delete bloom;
    bloom = nullptr;
}
