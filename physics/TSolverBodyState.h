// physics/TSolverBodyState.h
// A body's working state during one solve, and the compact velocity entry the iterations update.
// Velocities and lever arms are in the body's mass frame at the start of the step, where the inverse
// inertia is the diagonal vector invInertia.
#pragma once
#include "core/math/TTransform.h"

struct TSolverBodyState
{
    enum Flag
    {
        flagStatic = 1,
        flagAnchorHeld = 2,    // no contact drifted past the correction limit this step
        flagAnchorRelease = 4, // the body's strongest contact slides
        // A static body whose anchored pose is its pose, bit for bit: a point carried by both is one point,
        // so its side of a contact never drifts.
        flagAnchorAtPose = 8,
    };

    TTransform pose;        // at the start of the step
    TTransform anchorWorld; // pose × anchor, where the resting body is held
    TTransform massFrame;
    TTransform massPose;    // pose × massFrame; integrated by the finish
    TVec3 velocity, angularVelocity; // mass frame
    TVec3 angularMin, angularMax;    // per-component bounds of the angular velocity this step
    float invMass = 0.0f;
    TVec3 invInertia;
    int flags = 0;
    float maxNormalImpulse = 0.0f; // the largest normal impulse of the body's contacts this step
    // A contact point whose lever (mass frame) is shorter than the root of this certainly lies within the
    // correction limit of where the anchor holds it; -1 when no lever is that short.
    float steadyLeverSquared = -1.0f;
};

// Each vector is followed by a float that stays zero, so that the passes load and store it as four lanes.
// The body's inverse mass (in three lanes) and inverse inertia ride along, read-only during the passes: a
// row keeps only its directions, and its velocity steps, invMass · linear and invInertia ∘ angular, are
// worked out where they are applied, from the line the velocity is loaded from.
struct TSolverVelocity
{
    TVec3 linear;
    float linearPad = 0.0f;
    TVec3 angular;
    float angularPad = 0.0f;
    TVec3 invMass;
    float invMassPad = 0.0f;
    TVec3 invInertia;
    float invInertiaPad = 0.0f;
};
static_assert(sizeof(TSolverVelocity) == 64);
