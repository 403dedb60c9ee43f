// render/PassSetup.h
// What the renderer's passes start from: their render state and the colour targets they draw into. A pass
// changes from here only what it needs (blending, depth), so that what differs between passes shows where
// they are written.
// Threads: main thread; the targets are made with the GL context current.
#pragma once
#include "graphics/TFrameBuffer.h"
#include "graphics/TRenderState.h"

class TRenderContext;
class TShader;
struct TColor;

// The state a pass starts from: the shader, nothing blended or culled, all colours and depth written, no
// depth test. A pass sets what it needs beyond that.
TRenderState passState(TShader& shader);

// A colour target of one texture, no depth or stencil, at least 1 x 1, sampled nearest or else linear.
// False when the driver refuses it (the target is then not created and draws nothing).
bool makeColorTarget(TFrameBuffer& target, TFrameBufferFormat format, int width, int height, bool linear);
// makeColorTarget, then the target cleared to color through the context, which leaves it the target.
bool makeClearedTarget(TRenderContext* context, TFrameBuffer& target, TFrameBufferFormat format, int width, int height,
                       bool linear, const TColor& color);
