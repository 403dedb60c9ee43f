// physics/PerpendicularUnit.h
// A unit vector perpendicular to a direction, chosen the same way every time so that the friction axes of
// a contact and the free axes of a joint do not turn from step to step.
// Cost: a few flops. Threads: any.
#pragma once
#include "core/math/TVec3.h"

// When |v.z| <= 0.5, (-v.y, v.x, 0) normalised, else (0, -v.z, v.y) normalised; (0, 0, 1) when that vector
// has zero length.
TVec3 perpendicularUnit(const TVec3& v);
