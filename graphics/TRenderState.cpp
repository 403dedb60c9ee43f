/*
 * Keeps a state's texture bindings unique by sampler name; the texture and frame buffer overloads
 * reduce their argument to a GL name and share one routine.
 */
#include "graphics/TRenderState.h"

#include "graphics/TFrameBuffer.h"
#include "graphics/TTexture.h"

void TRenderState::setTexture(const char* sampler, uint32_t texture)
{
    // Ends at textures.count() when the sampler has no binding yet.
    int index = 0;
    while (index < textures.count() && textures[index].sampler.compare(sampler, true) != 0)
        index++;
    if (texture == 0) {
        if (index < textures.count())
            textures.removeAt(index, false);
        return;
    }
    if (index < textures.count()) {
        // Replacing in place keeps the binding's position, and with it the order of texture units.
        textures[index].texture = texture;
        return;
    }
    TTextureBinding& binding = textures.add();
    binding.sampler = sampler;
    binding.texture = texture;
}

void TRenderState::setTexture(const char* sampler, const TTexture* texture)
{
    setTexture(sampler, texture ? texture->getName() : 0u);
}

void TRenderState::setTexture(const char* sampler, const TFrameBuffer& frameBuffer)
{
    setTexture(sampler, frameBuffer.getColorTexture(0));
}
