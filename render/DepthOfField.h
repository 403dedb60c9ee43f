// render/DepthOfField.h
// Depth of field: the focus is measured from the depth at the centre of the view and smoothed; the
// composed image is blurred by each pixel's distance from the sharp range. Owned by the Renderer, made at
// the render size by Renderer::reload; the Renderer writes the four focus parameters before each draw.
// So far it measures nothing and leaves the image as it is.
// Threads: main thread, with the GL context current.
#pragma once
#include <cstdint>

class TFrameBuffer;
class TMesh;
class TRenderContext;

class DepthOfField
{
public:
    DepthOfField(TRenderContext* context, int width, int height);

    // Measures and smooths the focus from the G-buffer's linear depth (depth / far).
    void updateFocus(uint32_t depthTexture);
    // Blurs image in place.
    void draw(TFrameBuffer& image, uint32_t depthTexture, const TMesh& screenQuad, float farPlane);

    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    float focusMin = -1.0f;    // near end of the sharp range in metres; negative: measured
    float focusMax = -1.0f;    // far end; negative: measured
    float focusScale = 0.1f;   // blur per reciprocal metre of circle of confusion
    bool sharpCenter = false;  // the blur fades out towards the centre of the screen
};
