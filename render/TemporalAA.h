// render/TemporalAA.h
// Temporal anti-aliasing: the projection is jittered by one of eight sub-pixel offsets each frame, and each
// frame's image is blended with the history re-projected along the motion vectors, the history clamped
// toward the current neighbourhood where it disagrees. Owned by the Renderer, made at the render size by
// Renderer::reload. Per frame: advance, getJitter (the jittered projection), later resolve, then
// getHistory for bloom and the post pass.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TShader.h"

#include <cstdint>

class TMesh;
class TRenderContext;

class TemporalAA
{
public:
    // The sub-pixel offsets in pixels, one per frame in turn.
    static const TVec2 jitterTable[8];

    // Loads "temporalaa.glsl" and makes both history targets (RGBA16F, width × height, linear), cleared
    // to zero so that the first resolve blends with black rather than with whatever memory held.
    TemporalAA(TRenderContext* context, int width, int height);

    // Moves to the next of the eight offsets; called once a frame before getJitter.
    void advance();
    // The identity with the offset in clip units as translation; the Renderer multiplies its projection
    // by it from the left.
    TMat4& getJitter(TMat4& out) const;
    // Blends colorTexture with the other history into this frame's history, drawing quad with identity
    // matrices (the context's projection and view are reset to identity).
    void resolve(uint32_t colorTexture, uint32_t motionTexture, const TMesh& quad);
    // The target this frame's resolve wrote.
    TFrameBuffer& getHistory() { return history[jitterIndex & 1]; }
    TVec2 getOffset() const { return offset; }

    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    int jitterIndex = 0;      // 0..7; its lowest bit selects the history target
    TVec2 offset;             // sub-pixel offset in texture-coordinate units
    TShader shader;
    float jitterScale = 1.0f; // the Renderer fades the jitter out while a screen has the focus
    TFrameBuffer history[2];
};
