// standalonesolver/BvConstraintTypeRows.cpp
#include "standalonesolver/BvConstraintTypeRows.h"

#include "standalonesolver/BvWorld.h"

#include <algorithm>

namespace {

// Solves single-row constraints between two bodies, along a line or about an axis, in the bodies'
// own frames. Preparing copies the input into a row with its effective inverse mass k; each
// iteration measures the relative speed, computes the impulse that brings it to -bias, and changes
// both body states at once, so that the next row sees the result. The impulse is accumulated in
// the row and clamped as a total.
TVec3 scaled(const TVec3& a, const TVec3& b) { return TVec3(a.x * b.x, a.y * b.y, a.z * b.z); }

// Adds λ to the accumulated impulse within [min, max] and returns the part that was applied.
float clampedImpulse(float& accumulated, float lambda, const BvParameters& p)
{
    // With a total of 3, an upper bound of 4 and a step of 2, the total becomes 4 and 1 is
    // returned, so the bodies receive just what the total gained.
    const float old = accumulated;
    accumulated = std::clamp(old + lambda, p.values[bvMinImpulse], p.values[bvMaxImpulse]);
    return accumulated - old;
}

} // namespace

void BvConstraintTypeLinear::prepare(BvWorld& world, const BvParameters&, int first, int end)
{
    for (int i = first; i < end; i++) {
        const bvConstraintLinear& in = inputs[i];
        BvConstraintLinear& row = rows[i];
        // The slots go back to -1, so a row whose body is not in the world is skipped by the
        // iteration, and the impulse starts from 0.
        row = BvConstraintLinear();
        const int a = world.slotOf(in.a), b = world.slotOf(in.b);
        if (a < 0 || b < 0)
            continue;
        const BvBodyState& sa = world.states[a];
        const BvBodyState& sb = world.states[b];
        row.a = a;
        row.b = b;
        row.pointA = in.pointA;
        row.pointB = in.pointB;
        row.directionA = in.directionA;
        // Negated so that adding both dot products gives a's speed minus b's when the two inputs
        // name the same world direction.
        row.directionB = -in.directionB;
        const TVec3 armA = cross(row.pointA, row.directionA);
        const TVec3 armB = cross(row.pointB, row.directionB);
        row.angularA = scaled(sa.inverseInertia, armA);
        row.angularB = scaled(sb.inverseInertia, armB);
        row.bias = in.bias;
        row.k = sa.inverseMass + dot(armA, row.angularA) + sb.inverseMass + dot(armB, row.angularB);
    }
}

void BvConstraintTypeLinear::iterate(BvWorld& world, const BvParameters& p, int first, int end)
{
    for (int i = first; i < end; i++) {
        BvConstraintLinear& row = rows[i];
        // Without effective mass the row cannot move anything, and λ would be infinite or NaN.
        if (row.a < 0 || !(row.k > 0.0f))
            continue;
        BvBodyState& sa = world.states[row.a];
        BvBodyState& sb = world.states[row.b];
        const float jv = dot(sa.linear + cross(sa.angular, row.pointA), row.directionA) +
                         dot(sb.linear + cross(sb.angular, row.pointB), row.directionB);
        // For two point masses of inverse mass 0.5, k is 1. With jv 2 and bias 0, λ is -2: a loses
        // 1, b gains 1 and jv becomes 0.
        const float lambda = clampedImpulse(row.impulse, (-jv - row.bias) / row.k, p);
        sa.linear += row.directionA * (lambda * sa.inverseMass);
        sa.angular += row.angularA * lambda;
        sb.linear += row.directionB * (lambda * sb.inverseMass);
        sb.angular += row.angularB * lambda;
    }
}

void BvConstraintTypeAngular::prepare(BvWorld& world, const BvParameters&, int first, int end)
{
    for (int i = first; i < end; i++) {
        const bvConstraintAngular& in = inputs[i];
        BvConstraintAngular& row = rows[i];
        row = BvConstraintAngular();
        const int a = world.slotOf(in.a), b = world.slotOf(in.b);
        if (a < 0 || b < 0)
            continue;
        row.a = a;
        row.b = b;
        row.axisA = in.axisA;
        row.axisB = -in.axisB;
        row.bias = in.bias;
        // Squaring drops the sign of the negated axis. Two bodies without inverse inertia give 0,
        // and the iteration then skips the row.
        row.k = dot(scaled(row.axisA, row.axisA), world.states[a].inverseInertia) +
                dot(scaled(row.axisB, row.axisB), world.states[b].inverseInertia);
    }
}

void BvConstraintTypeAngular::iterate(BvWorld& world, const BvParameters& p, int first, int end)
{
    for (int i = first; i < end; i++) {
        BvConstraintAngular& row = rows[i];
        if (row.a < 0 || !(row.k > 0.0f))
            continue;
        BvBodyState& sa = world.states[row.a];
        BvBodyState& sb = world.states[row.b];
        const float jv = dot(row.axisA, sa.angular) + dot(row.axisB, sb.angular);
        const float lambda = clampedImpulse(row.impulse, (-jv - row.bias) / row.k, p);
        // Spin and axis are both in the body's own frame, where the inverse inertia is a diagonal
        // and a component-wise product suffices.
        sa.angular += scaled(row.axisA, sa.inverseInertia) * lambda;
        sb.angular += scaled(row.axisB, sb.inverseInertia) * lambda;
    }
}
