#include "render/Renderer.h"

void Renderer::drawReflection()
{
}

void Renderer::composite()
{
}

void Renderer::drawUnderwater()
{
}

void Renderer::drawBoundary()
{
}

void Renderer::post()
{
}
