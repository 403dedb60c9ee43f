// physics/ConvexCastQuery.h
// A shape cast: shape A swept along direction (equivalently B along -direction), B placed in A's frame.
// flags take wantPoints, wantPenetration and useMargin (maxDistance is honoured only with useMargin).
// Threads: any (plain data).
#pragma once
#include "collision/ConvexTransformDesc.h"

struct ConvexShapeDesc;

struct ConvexCastQuery
{
    int flags = 0;
    const ConvexShapeDesc* a = nullptr;
    const ConvexShapeDesc* b = nullptr;
    ConvexTransformDesc bInA;
    TVec3 direction;
    float maxDistance = 0.0f;
};
