#include "render/Renderer.h"

void Renderer::drawWetness()
{
}

void Renderer::smoothNormals()
{
}

void Renderer::drawLighting()
{
}

void Renderer::drawFog()
{
}
