// render/Bloom.h
// Bloom: the parts of the exposed image above a threshold, blurred through a pyramid of seven levels
// (render size / 2, / 4, ... / 128), added together at half size and blended half and half with last
// frame's bloom re-projected along the motion vectors. Owned by the Renderer, made at the render size by
// Renderer::reload; the post pass reads getResult.
// Threads: main thread, with the GL context current.
#pragma once
#include "graphics/TFrameBuffer.h"
#include "graphics/TShader.h"

#include <cstdint>

class TMesh;
class TRenderContext;

class Bloom
{
public:
    static constexpr int levelCount = 7;
    static constexpr float blurWeights[7] = {0.07f, 0.13f, 0.19f, 0.22f, 0.19f, 0.13f, 0.07f};

    // Loads the programs and makes the targets (RGB16F, linear), the histories and the accumulation
    // cleared to black so that the first frames blend with nothing.
    Bloom(TRenderContext* context, int width, int height);

    // One frame of bloom of input above threshold / exposure, scaled, into the next history target. Draws
    // full-screen quads with the identity model; the context's projection and view are reset to identity.
    void draw(uint32_t input, uint32_t exposureTexture, const TMesh& quad, uint32_t motionTexture, float threshold,
              float scale);
    // The bright pass into level 0, the blur of each level from the one before, and their sum into
    // accumulation.
    void extractAndBlur(uint32_t input, uint32_t exposureTexture, const TMesh& quad, float threshold, float scale);
    // This frame's bloom.
    TFrameBuffer& getResult() { return history[frameCount & 1]; }

    // Width or height of pyramid level k for a render size: size / 2^(k+1), at least 1.
    static int levelSize(int renderSize, int level);

    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    TShader brightPassShader;
    TShader blurHorizontalShader;
    TShader blurVerticalShader;
    TShader blendShader;
    TShader copyShader;
    TFrameBuffer accumulation;
    // Level 0 holds the bright pass; levels 1..6 the horizontal blur in [0] and the vertical in [1], two
    // frame buffers so that no texture is read while attached to the target drawn.
    TFrameBuffer pyramid[levelCount][2];
    TFrameBuffer history[2];
    int32_t frameCount = 0;
};
