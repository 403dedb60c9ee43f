// render/PassSetup.h
// What the renderer's passes start from: the render state of a full-screen pass and the colour targets
// they draw into. The passes change from here only what they need (blending, depth), so that what
// differs between them shows where they are written.
// Threads: main thread; makeColorTarget with the GL context current.
#pragma once
#include "graphics/TFrameBuffer.h"
#include "graphics/TRenderState.h"

class TRenderContext;
class TShader;
struct TColor;

// The shader, nothing blended or culled, all colours and depth written, no depth test.
TRenderState fullScreenPass(TShader& shader);

// A colour target of one texture, no depth or stencil, at least 1 x 1, sampled nearest or else linear.
// False when the driver refuses it (the target is then not created and draws nothing).
bool makeColorTarget(TFrameBuffer& target, TFrameBufferFormat format, int width, int height, bool linear);
// makeColorTarget, then the target cleared to color through the context, which leaves it the target.
bool makeClearedTarget(TRenderContext* context, TFrameBuffer& target, TFrameBufferFormat format, int width, int height,
                       bool linear, const TColor& color);
