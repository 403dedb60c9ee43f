// render/CubeMap.h
// The sky of a level, owned by its Environment: the colour the sky shows in each direction and its
// brightest texel, from which the sun is derived. Reading the sky file and the GL texture come with the
// renderer; until then no sky loads, and a level loads without one.
// Threads: main thread.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

class TString;

class CubeMap
{
public:
    // Loads the sky at path with its colours multiplied by tint. False when nothing was loaded; the map
    // then keeps what it held.
    bool load(const TString& path, const TVec3& tint)
    {
        (void)path;
        (void)tint;
        return false;
    }
    // The colour in direction, alpha 1; black while no sky is loaded.
    TVec4 sample(const TVec3& direction) const
    {
        (void)direction;
        return TVec4(0.0f, 0.0f, 0.0f, 1.0f);
    }

    TColor sunColor{1.0f, 1.0f, 1.0f, 1.0f};  // colour of the brightest texel after the tint
    TVec3 sunDirection;                       // unit direction to the brightest texel
};
