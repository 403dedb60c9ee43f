// physics/TSolverBody.h
// A body as registered with the solver for one step (TSolver::addBody copies it in).
#pragma once
#include "core/math/TTransform.h"

struct TSolverBody
{
    TTransform pose;      // the body's pose at the start of the step
    TTransform massFrame; // centre of mass and principal axes of inertia, relative to the body
    // A frame relative to the body whose world pose the solver holds still while the body rests without
    // sliding; the caller keeps it between steps. Static bodies pass the identity.
    TTransform anchor;
    TVec3 velocity, angularVelocity; // world axes
    float invMass = 0.0f;
    TVec3 invInertia; // inverse principal moments, along the axes of massFrame
    int isStatic = 0; // 1 when invMass is 0 and invInertia is zero
    void* user = nullptr;
};
