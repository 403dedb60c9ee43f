// core/math/TTransform2D.h
// A planar pose: position and an angle in radians about the Z axis. A default one is not
// initialised.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"

struct TTransform2D
{
    TVec2 position;
    float angle;

    // Position (x, y, 0) and the rotation by angle about Z.
    TTransform toTransform() const;
    // "(x, y)/a".
    TString toString() const;
};
