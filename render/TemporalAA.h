// render/TemporalAA.h
// Temporal anti-aliasing: the projection is jittered by one of eight sub-pixel offsets each frame, and each
// frame's image is blended with the history re-projected along the motion vectors. Owned by the Renderer,
// made at the render size by Renderer::reload.
// So far it passes the image through unchanged: no jitter, and the history is the composite itself.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"

#include <cstdint>

class TFrameBuffer;
class TMesh;
class TRenderContext;

class TemporalAA
{
public:
    TemporalAA(TRenderContext* context, int width, int height);

    // Moves to the next of the eight offsets; called once a frame before getJitter.
    void advance();
    // The identity with the offset in clip units as translation; the Renderer multiplies its projection
    // by it from the left.
    TMat4& getJitter(TMat4& out) const;
    // Blends this frame's colour with the history.
    void resolve(uint32_t colorTexture, uint32_t motionTexture, const TMesh& quad);
    // The target this frame's resolve wrote.
    TFrameBuffer& getHistory();
    TVec2 getOffset() const { return offset; }

    TRenderContext* context = nullptr;
    int width = 0, height = 0;
    int jitterIndex = 0;      // 0..7
    TVec2 offset;             // sub-pixel offset in texture-coordinate units
    float jitterScale = 1.0f; // the Renderer fades the jitter out while a screen has the focus
    TFrameBuffer* passThrough = nullptr; // what getHistory answers until the resolve is built
};
