// editor/EditorDrag.h
// The measures a gizmo drag is made of: where the mouse ray passes an axis, the angle it points at about
// an axis, and the snapping of both.
// Threads: any (pure functions).
#pragma once
#include "core/math/TVec3.h"

// The parameter s of the point axisOrigin + s × axisDirection nearest to the ray; outValid false (and 0)
// when the ray runs parallel to the axis.
float closestPointOnAxis(const TVec3& axisOrigin, const TVec3& axisDirection, const TVec3& rayOrigin,
                         const TVec3& rayDirection, bool& outValid);
// The angle (radians) about the unit axis through centre of the point where the ray meets the plane
// across the axis; outValid false (and 0) when the ray runs within that plane.
float angleAboutAxis(const TVec3& centre, const TVec3& axis, const TVec3& rayOrigin, const TVec3& rayDirection,
                     bool& outValid);
// value rounded half up to a whole number of steps; unchanged for a step that is not positive.
float snapToStep(float value, float step);
