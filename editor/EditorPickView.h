// editor/EditorPickView.h
// The screen the edit view's gizmos are hover-tested in: the window size, the view's matrices and the
// mouse, copied once per draw so that every test of one walk sees the same frame.
// Threads: main thread only.
#pragma once
#include "core/math/TVec2.h"
#include "core/math/TViewProjection.h"

struct TVec3;

struct EditorPickView
{
    int width = 0;
    int height = 0;
    TViewProjection viewProjection;
    // Window pixels, y down.
    TVec2 mouse;

    // The window pixel of a world point (no test of w: a point behind the camera lands mirrored).
    TVec2 project(const TVec3& point) const;
    // The mouse lies closer than tolerance pixels to the projected segment from a to b (measured to the
    // nearer end beyond either end; a segment on one pixel is a point). Only the part of the segment in
    // front of the near plane counts: one wholly behind the camera is never hit.
    bool pickSegment(const TVec3& a, const TVec3& b, float tolerance) const;
};
