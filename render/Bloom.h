// render/Bloom.h
// Bloom: the bright parts of the exposed image, blurred through a pyramid and accumulated over frames.
// Owned by the Renderer, made at the render size by Renderer::reload.
// So far it adds nothing: its result is a black target.
// Threads: main thread, with the GL context current.
#pragma once
#include "graphics/TFrameBuffer.h"

#include <cstdint>

class TMesh;
class TRenderContext;

class Bloom
{
public:
    Bloom(TRenderContext* context, int width, int height);

    // One frame of bloom of input above threshold, scaled.
    void draw(uint32_t input, uint32_t exposureTexture, const TMesh& quad, uint32_t motionTexture, float threshold,
              float scale);
    // This frame's bloom.
    TFrameBuffer& getResult() { return result; }

    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    TFrameBuffer result;  // black until bloom is built
};
