// core/geometry/Polygon2d.h
// Tests on 2D polygons: closed outlines where edge i runs from point i to point (i + 1) mod count.
// Used by the scene's player boundary, the brush polygon fill, the water and the trigger entities.
// Threads: pure functions.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"

// The parameter of the point of segment a-b closest to p, clamped to 0..1; 0 for a zero-length segment.
float segmentClosestParameter2d(const TVec2& a, const TVec2& b, const TVec2& p);

// Even-odd containment: p is inside when an odd number of edges cross the horizontal line through p
// strictly to the right of p. An empty polygon contains nothing.
bool pointInPolygon2d(const TArray<TVec2>& polygon, const TVec2& p);
// The same over count points, for outlines held in arrays of another inline size.
bool pointInPolygon2d(const TVec2* points, int count, const TVec2& p);
// The same test under the name the brush fill uses.
bool polygonContainsPoint(const TArray<TVec2>& polygon, const TVec2& p);

// Distance from p to the nearest edge, negative when p is inside (even-odd). An empty polygon gives the
// square root of FLT_MAX (about 1.8446744e19).
float polygonSignedDistance(const TArray<TVec2>& polygon, const TVec2& p);

// Pulls p toward the origin, multiplying it by factor (0 < factor < 1) up to maxPulls times, and stops at
// the first pulled point inside the polygon (even-odd): true with p that point. False, p unchanged, when
// none of them is inside. The pulled points all lie on one line through the origin, so the edges are met
// once, along that line: the cost is one pass over the edges plus maxPulls steps, not a containment test
// per pull. The point found is checked once with pointInPolygon2d; should the two disagree (a pulled point
// on an edge), the result is false.
bool pullTowardOriginUntilInside(const TVec2* points, int count, TVec2& p, float factor, int maxPulls);
