#include "render/Bloom.h"

#include <GL/glew.h>

Bloom::Bloom(TRenderContext* context, int width, int height) : context(context), width(width), height(height)
{
    if (result.create(TFrameBufferFormat::Rgb16F, 1, 1, false, false)) {
        glBindFramebuffer(GL_FRAMEBUFFER, result.getFramebuffer());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

void Bloom::draw(uint32_t input, uint32_t exposureTexture, const TMesh& quad, uint32_t motionTexture, float threshold,
                 float scale)
{
    (void)input;
    (void)exposureTexture;
    (void)quad;
    (void)motionTexture;
    (void)threshold;
    (void)scale;
}
