// physics/SolverRows.h
// The prepared rows the solver iterates: one per constraint, laid out in slot order so that a task walks
// its islands' rows front to back. Everything the inner loop needs is precomputed: directions in both
// bodies' mass frames, the angular Jacobians and the effective mass, so one update is two dot products
// per side, a multiplication, a clamp and four scaled vector additions. The velocity steps are not kept:
// each is a product of a Jacobian with the body's inverse mass or inertia, which the body's velocity entry
// carries (TSolverVelocity), so a row is read in a third less memory.
//
// For a row of direction d with levers rA, rB (mass frames):
//   J·v = linearA · vA + angularA · wA + linearB · vB + angularB · wB,  angularX = rX × linearX
//   invEffectiveMass = sum over the sides of invMass + angularX · (invInertia ∘ angularX)
//   λ = (target - J·v) / invEffectiveMass, applied as a product with the reciprocal kept in the row
//   an impulse λ changes vX by λ · (linearX · invMass), wX by λ · (invInertia ∘ angularX).
#pragma once
#include "physics/SolverRecord.h"

struct SolverRowHeader
{
    enum Side
    {
        movesA = 1, // body A is dynamic: the row writes its velocity entry
        movesB = 2,
    };
    SolverConstraintKind kind;
    int32_t slotA, slotB; // body slots
    // Which sides the row may write. A static side's entry is shared read-only by every task, so it is
    // never written, not even with a zero step.
    int32_t moves;
};

// One one-dimensional row. Every vector is followed by at least one more float of the row, so that the
// passes may load each one as four lanes.
struct SolverAxisRow
{
    TVec3 linearA, linearB;   // directions for A and B, each in its own mass frame
    TVec3 angularA, angularB; // lever × direction
    float target = 0.0f;      // the velocity J·v is driven towards
    float effectiveMass = 0.0f; // 1 / invEffectiveMass, or 0 when the row has no effective mass
    float impulse = 0.0f;     // accumulated this step
    // A static side's velocity stays as it is through the passes, and so do its terms of J·v, which are
    // therefore summed once: with A static, fixedTerms[0] = linearA · vA + angularA · wA; with B static,
    // fixedTerms = {linearB · vB, angularB · wB}. J·v is then summed in the same order as ever.
    float fixedTerms[2] = {0.0f, 0.0f};
};

struct SolverContactRow
{
    SolverRowHeader header;
    TVec3 leverA, leverB;
    float maxNormalImpulse;
    SolverAxisRow normal, tangent1, tangent2;
};

struct SolverPointRow
{
    SolverRowHeader header;
    TVec3 leverA, leverB;
    SolverAxisRow x, y, z;
};

struct SolverLinearRow
{
    SolverRowHeader header;
    TVec3 leverA, leverB;
    SolverAxisRow axis;
    float minImpulse, maxImpulse;
};

struct SolverAngularRow
{
    SolverRowHeader header;
    TVec3 axisA, axisB; // the axis in each body's mass frame, A's negated
    float invEffectiveMass;
    float effectiveMass;
    float target;
    float minImpulse, maxImpulse;
    float impulse;
    TVec3 angularStepA, angularStepB;
};

// A linear row (of kind wheel) whose bounds also follow the slip.
struct SolverWheelRow
{
    SolverLinearRow linear;
    float slipFactor;
};
