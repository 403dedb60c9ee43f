// standalonesolver/BvParameters.h
// The solver's parameter block, always copied whole: gravity, angular acceleration, eleven float
// parameters and four flags. Threads: plain data.
#pragma once
#include "core/math/TVec3.h"

enum : int
{
    bvMaxImpulse = 0,   // upper bound of every accumulated impulse
    bvMinImpulse = 1,   // lower bound of angular and linear impulses; of contact impulses with bvFlagPull
    bvFriction = 2,     // contact friction bound
    bvRestitution = 3,  // contact bias
    bvSlop = 4,         // penetration slop of the contact bias
    bvFloatParameterCount = 11, // 5 to 10 are kept but not used
    bvFlagPull = 0,     // contacts may pull: their lower bound is bvMinImpulse instead of 0
    bvFlagCount = 4,
};

struct BvParameters
{
    TVec3 gravity;
    TVec3 angularAcceleration;
    float values[bvFloatParameterCount];
    bool flags[bvFlagCount];
};

// Writes the defaults: gravity (0, -10, 0), no angular acceleration, impulses unbounded, friction 1,
// restitution 0, slop 0.01, the unused values 1 except parameter 9 (0), every flag off.
void bvResetParameters(BvParameters* parameters);
