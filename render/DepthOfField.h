// render/DepthOfField.h
// Depth of field: the focus range is measured every frame from the depth around the centre of the view
// (a harmonic mean, which favours near surfaces) and smoothed over frames, or set by the Renderer; the
// composed image is blurred by each pixel's distance from the sharp range, at two scales (a small blur at
// full size, a large one at half size, gathered along a blue-noise spiral) combined in place. Owned by the
// Renderer, made at the render size by Renderer::reload; the Renderer writes the four focus parameters
// before each draw and binds the blue-noise texture to unit 15.
// Threads: main thread, with the GL context current.
#pragma once
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"

#include <cstdint>

class TRenderContext;

class DepthOfField
{
public:
    // Loads the programs and makes the targets; both focus targets start at (near 0, far 1), no blur
    // until the first measurements arrive.
    DepthOfField(TRenderContext* context, int width, int height);

    // Measures and smooths the focus from the G-buffer's linear depth (depth / far): a fifth of the way
    // toward this frame's measurement.
    void updateFocus(uint32_t depthTexture);
    // Blurs image in place; screenQuad is the full-screen quad with texture coordinates, farPlane the far
    // plane in metres, gameFrame the game's frame count, which steps the noise. The context's projection and
    // view must be the identity.
    void draw(TFrameBuffer& image, uint32_t depthTexture, const TMesh& screenQuad, float farPlane, int gameFrame);

    float focusMin = -1.0f;    // near end of the sharp range in metres; negative: measured
    float focusMax = -1.0f;    // far end; negative: measured
    float focusScale = 0.1f;   // blur per reciprocal metre of circle of confusion
    bool sharpCenter = false;  // the blur fades out towards the centre of the screen
    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    int focusIndex = 0;        // the focus target written last
    TMesh quad;                // full-screen, positions only
    TShader prepareShader;
    TShader prepareSharpShader;
    TShader blurShader;
    TShader combineShader;
    TShader copyShader;
    TShader focusShader;
    TFrameBuffer focusTargets[2];  // 1 × 1: near and far focus over the far plane
    TFrameBuffer prepareTarget;    // colour and signed blur amount
    TFrameBuffer halfTarget;
    TFrameBuffer blurSmallTarget;
    TFrameBuffer blurLargeTarget;
};
