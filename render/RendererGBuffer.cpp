#include "render/Renderer.h"

void Renderer::drawSky()
{
}

void Renderer::drawMeshes()
{
}

void Renderer::drawVoxels()
{
}

void Renderer::drawRopes()
{
}

void Renderer::drawScreens()
{
}

void Renderer::drawParticles()
{
}

void Renderer::drawWater()
{
}
